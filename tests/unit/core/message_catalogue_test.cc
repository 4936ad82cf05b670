/*
 * Checks the message catalogue and the installation exceptions. An entry is looked up by key and
 * holds a title, a kind and, for a question, a default reply; format_message fills its
 * placeholders with the caller's arguments from left to right. Many texts are compared word for
 * word, so rewording such an entry means changing the expectation too. The last test covers
 * InstallationError and InstallationFailure, whose what() puts a prefix before the bare message.
 */
#include "engine/core/message_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/installation_error.h"

namespace velmor {
namespace {

using ::testing::HasSubstr;

TEST(MessageCatalogue, EveryEntryHasTheInstallerTitleAndQuestionsHaveADefaultReply) {
  // An entry added or dropped must be counted here. The ASSERT stops the test before the loop,
  // which would pass without a single check on an empty catalogue.
  ASSERT_EQ(installer_messages().size(), 73u);
  for (const auto& [key, m] : installer_messages()) {
    EXPECT_EQ(m.title, "Velmor Installer") << key;
    // Two truth values are compared, so this fails for a question without a reply and also for
    // another kind that has one.
    EXPECT_EQ(m.type == MessageType::question, m.default_action.has_value()) << key;
  }
}

TEST(MessageCatalogue, KindsAndDefaultReplies) {
  struct Case {
    const char* key;
    MessageType type;
    const char* reply;
  };
  const Case cases[] = {
      {"question_message_box", MessageType::question, "Yes"},
      {"required_reboot", MessageType::question, "No"},
      {"retry_download", MessageType::question, "No"},
      {"cancel_installation", MessageType::question, "Yes"},
      {"no_selected_product", MessageType::warning, nullptr},
      {"install_prerequisite_package_completed", MessageType::information, nullptr},
      {"relative_path_name", MessageType::critical, nullptr},
  };
  for (const auto& c : cases) {
    const auto& m = get_message(c.key);
    EXPECT_EQ(m.type, c.type) << c.key;
    // A null reply in the table means that the entry has no default action, so it is never
    // compared as text.
    if (c.reply) {
      EXPECT_EQ(m.default_action, c.reply) << c.key;
    } else {
      EXPECT_FALSE(m.default_action) << c.key;
    }
  }
}

TEST(MessageCatalogue, FormatsPlaceholdersInOrder) {
  EXPECT_EQ(format_message("unsupported_path_name", {"/opt/a b", "space"}),
            "The path name '/opt/a b' contains an illegal character.\n"
            "Specify a path name without the character: space.");
  // The product name is passed twice because each placeholder takes the next argument and none is
  // reused.
  EXPECT_EQ(format_message("target_has_existing_install", {"Lumetra", "/opt/v", "Lumetra"}),
            "Another instance of the Lumetra software was found in the directory /opt/v. You must "
            "install the Lumetra software to a different location or uninstall the software "
            "before installing to the same location.");
  // Arguments are inserted as they are, never scanned for placeholders.
  EXPECT_EQ(format_message("critical_message_box", {"100%s done"}), "100%s done");
  EXPECT_EQ(format_message("no_selected_product"), "Please select Tavrel products to install.");
}

TEST(MessageCatalogue, KeepsTrailingBlanksAndLineBreaks) {
  // The blank after the last full stop belongs to the message, so trimming the text would fail
  // here, as it would for the two leading line breaks below.
  EXPECT_THAT(format_message("installation_source_corrupted", {"Lumetra"}),
              ::testing::EndsWith("download the installation files again. "));
  EXPECT_EQ(format_message("uninstall_tavrel_10_0", {"12.1", "/opt/v"}),
            "\n\n(Uninstalling the Lumetra software 12.1 removes all files in the directory /opt/v.)");
}

TEST(MessageCatalogue, PrerequisiteFailureEndsWithTheVendorPage) {
  auto text = format_message("install_prerequisite_package_failed",
                             {"vcredist_x86.exe", "exit 5", "Lumetra", "vcredist_x86.exe /q"});
  EXPECT_EQ(text,
            "The following error occurred installing the 'vcredist_x86.exe' library: exit 5\n"
            "To use the Lumetra software, you must install the Microsoft Visual C++ 2008 SP1 "
            "redistributable package yourself by running: vcredist_x86.exe /q\n"
            "Visit " + std::string(VCREDIST_DOWNLOAD_PAGE_URL) + " for more information.");
}

TEST(MessageCatalogue, MisuseIsAProgrammingError) {
  // An unknown key throws out_of_range, while a key whose text needs arguments throws
  // invalid_argument when none are given.
  EXPECT_THROW(get_message("no_such_key"), std::out_of_range);
  EXPECT_THROW(format_message("exceed_path_limit"), std::invalid_argument);
}

TEST(InstallationError, TextStartsWithErrorAndLogsOnceAtCreation) {
  std::vector<std::string> logged;
  // The callback runs during construction, so logged is already filled when the checks begin, and
  // it receives the prefixed text.
  InstallationError e("Cannot find /x/release.xml", [&](const std::string& s) { logged.push_back(s); });
  EXPECT_STREQ(e.what(), "Error: Cannot find /x/release.xml");
  EXPECT_EQ(e.error(), "Cannot find /x/release.xml");
  // This has to be an ASSERT, since logged[0] must not be read from an empty vector.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], e.what());

  InstallationFailure f("Command 'x' failed");
  EXPECT_STREQ(f.what(), "Error: Command 'x' failed");
  const InstallationError& as_base = f;
  EXPECT_THAT(as_base.what(), HasSubstr("Command 'x'"));
}

}  // namespace
}  // namespace velmor
