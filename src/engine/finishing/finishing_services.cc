/*
 * Logs a heading for the outcome, then calls the matching report service and logs the text it
 * returns; success and failure take the same steps with different arguments.
 */
#include "engine/finishing/finishing_services.h"

namespace velmor {

void send_success_report(const FinishingServices& services, ConsoleLogger& logger, LogFile* log,
                         std::int64_t install_time, std::int64_t download_time) {
  logger.info(std::string("\n*** Report success to ") + REPORTING_SITE_NAME, Header::no, log);
  // The heading is logged before this test, so it appears even without a service. Calling an empty
  // std::function would throw std::bad_function_call.
  if (!services.report_success) return;
  logger.info(services.report_success(install_time, download_time).text, Header::no, log);
}

void send_failure_report(const FinishingServices& services, ConsoleLogger& logger, LogFile* log,
                         const std::string& reason) {
  logger.info(std::string("\n*** Report failure to ") + REPORTING_SITE_NAME, Header::no, log);
  if (!services.report_failure) return;
  logger.info(services.report_failure(reason).text, Header::no, log);
}

}  // namespace velmor
