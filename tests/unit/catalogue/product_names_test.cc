#include "engine/catalogue/product_names.h"

#include <gtest/gtest.h>

#include "engine/catalogue/catalogue_parser.h"

namespace velmor {
namespace {

TEST(ProductLists, ConcatenateProductNameUsesTheCatalogueNames) {
  const Parser catalogue(R"(<catalogue>
      <product key="lumetra" name="Lumetra Design Suite"/>
      <product key="sylvar" name="Sylvar DSP Builder"/>
      <product key="unnamed"/>
    </catalogue>)");
  EXPECT_EQ(concatenate_product_name(catalogue, {"lumetra", "sylvar"}),
            "\n* Lumetra Design Suite\n* Sylvar DSP Builder\n");
  EXPECT_EQ(concatenate_product_name(catalogue, {"lumetra", "sylvar"}, true),
            "Sylvar DSP Builder");
  // Without a name in the catalogue the key is shown rather than an empty item.
  EXPECT_EQ(concatenate_product_name(catalogue, {"unknown", "unnamed"}),
            "\n* unknown\n* unnamed\n");
  EXPECT_EQ(concatenate_product_name(catalogue, {}, true), "");
}

}  // namespace
}  // namespace velmor
