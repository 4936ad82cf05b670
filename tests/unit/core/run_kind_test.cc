/*
 * Checks how the kind of run follows from the options, and which selected products are listed as
 * products in their own right. The first test sets the product list and the flags row by row and
 * asks all four predicates each time, so a row also shows which kinds must not apply.
 */
#include "engine/core/run_kind.h"

#include <gtest/gtest.h>

#include <iterator>

namespace velmor {
namespace {

TEST(RunKind, Predicates) {
  struct Case {
    std::vector<std::string> install;
    bool standalone, dvd, install_full, install_all;
    bool standalone_devices, dvd_devices, standalone_lumetra, dvd_subscription;
  };
  // The order of the products matters: in a standalone run, devices before lumetra makes it a
  // devices run, and lumetra before devices a lumetra run. With an empty list and every flag set,
  // just the subscription predicate holds.
  const Case cases[] = {
      {{"devices", "lumetra"}, true, false, true, false, true, false, false, false},
      {{"devices_free"}, true, false, true, false, true, false, false, false},
      {{"lumetra", "devices"}, true, false, true, false, false, false, true, false},
      {{"lumetra", "devices"}, false, true, true, false, false, true, false, false},
      {{"lumetra", "devices_free"}, false, true, true, true, false, true, false, true},
      {{"lumetra"}, false, true, false, true, false, false, false, false},
      {{}, true, true, true, true, false, false, false, true},
      {{"devices"}, false, false, true, true, false, false, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Options o;
    o.install = c.install;
    o.standalone = c.standalone;
    o.dvd = c.dvd;
    o.install_full = c.install_full;
    o.install_all = c.install_all;
    EXPECT_EQ(is_standalone_devices(o), c.standalone_devices) << "case " << i;
    EXPECT_EQ(is_dvd_devices(o), c.dvd_devices) << "case " << i;
    EXPECT_EQ(is_standalone_lumetra(o), c.standalone_lumetra) << "case " << i;
    EXPECT_EQ(is_dvd_subscription(o), c.dvd_subscription) << "case " << i;
  }
}

TEST(RunKind, InstallProductListLeavesOutSubProducts) {
  InstallSelection selection;
  for (const char* key : {"lumetra", "lumetra_64bit", "devices", "sylvar", "devices_free",
                          "programmer"}) {
    InstallSelectionEntry e;
    e.product = key;
    selection.push_back(e);
  }
  // lumetra_64bit, devices and devices_free drop out, and the remaining products keep the order of
  // the selection.
  EXPECT_EQ(get_install_product_list(selection),
            (std::vector<std::string>{"lumetra", "sylvar", "programmer"}));
  EXPECT_TRUE(get_install_product_list({}).empty());
}

}  // namespace
}  // namespace velmor
