/*
 * Maps each run phase to its lower-case word; a value outside the enumeration reads as "prepare".
 */
#include "engine/console/run_observer.h"

namespace velmor {

const char* phase_name(RunPhase phase) {
  switch (phase) {
    case RunPhase::prepare:
      return "prepare";
    case RunPhase::download:
      return "download";
    case RunPhase::install:
      return "install";
    case RunPhase::finish:
      return "finish";
  }
  return "prepare";
}

}  // namespace velmor
