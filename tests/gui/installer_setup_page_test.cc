// The installer setup page: prefill, the options it writes, the local source
// check, and the connection test and catalogue fetch against a loopback server
// through the built downloader tool.
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/message_catalogue.h"
#include "gui/gui_common.h"
#include "gui/installer_setup_page.h"
#include "gui/page_id.h"
#include "gui_test_support.h"
#include "integration/test_http_server.h"
#include "setup_pages_support.h"
#include "support/fake_context.h"

namespace velmor {

namespace fs = std::filesystem;
using gui_testing::ProgramDir;
using gui_testing::run_answering;

namespace {

// The release catalogue of the sample release with its addresses on `server`.
std::string release_on(const velmor::testing::TestHttpServer& server) {
  // The catalogue address is written without a closing slash, yet the tests serve and count it as
  // "/catalogue/", because that is the path the request arrives on. The site "ex" and build "177"
  // are the values that connectionTestAndCatalogueFetch expects back as request parameters.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<velmor_release>
  <release patch_only="" site="ex" build="177"/>
  <server type="external">
    <url type="test">)" + server.url("/ping.txt") + R"(</url>
    <url type="xml">)" + server.url("/catalogue") + R"(</url>
  </server>
  <xml_url>)" + server.url("/catalogue") + R"(</xml_url>
</velmor_release>)";
}

// An installer setup page on a program directory with the built downloader tool.
struct Setup {
  // The order of the members matters: `page` is last and so destroyed first, while the options,
  // catalogue and context it was built with still exist.
  ProgramDir program{ProgramDir::Pictures::without};
  velmor::testing::TempDir dir;
  Options options;
  std::unique_ptr<Parser> shipped;
  platform::Context context;
  std::unique_ptr<InstallerSetupPage> page;

  // `setup` is applied after the defaults and before the page is built, so what it sets is there
  // for the page's prefill and can override a default such as the platform.
  explicit Setup(const std::function<void(Options&)>& setup = {}, bool new_downloader = false,
                 std::map<std::string, std::string> environment = {}) {
    options.exe_dir = program.str();
    options.platform = "linux";
    options.gui = true;
    options.version = "12.1";
    options.build = "177";
    shipped = std::make_unique<Parser>(program.str() + "/velmor_installer_linux.xml");
    options.doc = shipped.get();
    // The real downloader is placed in the program directory, where the page looks for it;
    // missingToolIsAFailedTest takes it away again.
    fs::copy_file(fs::path(VELMOR_BIN_DIR) / "lumetra_dl", fs::path(program.str()) / "lumetra_dl");
    context = velmor::testing::context_with_environment(environment);
    if (setup) setup(options);
    page = std::make_unique<InstallerSetupPage>(options, shipped.get(), new_downloader, context);
    // Removes the pause between steps of the busy notice, which would otherwise only lengthen the
    // tests.
    page->busy_step = std::chrono::milliseconds(0);
    // Called directly because there is no wizard here to do it on entering the page.
    page->initializePage();
  }
  void serve_release(const velmor::testing::TestHttpServer& server) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // next() lets the page read it. Without this call the page would keep the addresses of the
    // shipped catalogue.
    std::ofstream(program.str() + "/release.xml", std::ios::trunc) << release_on(server);
  }
  // Does what the Next button does. `accepted` tells whether the page lets the user go on, and
  // `boxes` holds the texts of the messages answered meanwhile.
  gui_testing::Handled next() { return run_answering([this] { return page->validatePage(); }); }
};

}  // namespace

class InstallerSetupPageTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test function and keeps the delay of answered dialogs short.
  void init() { DialogTestMode::wait = std::chrono::milliseconds(20); }

  // The proxy from the command line or the record fills the page; the
  // password never does, although it stays in use.
  void prefill() {
    Setup with_port([](Options& o) {
      o.proxyhost = "http://proxy.example:3128";
      o.proxyuser = "alice";
      o.proxypass = "s3cret";
    });
    QVERIFY(with_port.page->webInstRadioButton->isChecked());
    QVERIFY(with_port.page->manualProxyRadioButton->isChecked());
    QCOMPARE(with_port.page->proxyHostEdit->text(), QStringLiteral("proxy.example"));
    QCOMPARE(with_port.page->proxyPortEdit->text(), QStringLiteral("3128"));
    QCOMPARE(with_port.page->proxyUserEdit->text(), QStringLiteral("alice"));
    QVERIFY(with_port.page->proxyPassEdit->text().isEmpty());
    QCOMPARE(with_port.page->proxyPassEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(with_port.options.proxypass, std::optional<std::string>("s3cret"));
    QVERIFY(with_port.page->proxySettingGroupbox->isEnabled());
    QVERIFY(!with_port.page->localInstGroupbox->isEnabled());

    Setup without_port([](Options& o) { o.proxyhost = "proxy.example"; });
    QVERIFY(without_port.page->proxyPortEdit->text().isEmpty());
    // isComplete is more than a question: it also writes the fields back to the options. The next
    // check depends on this call, which turns a host without a port into "proxy.example:80".
    QVERIFY(without_port.page->isComplete());
    QCOMPARE(without_port.options.proxyhost, std::optional<std::string>("proxy.example:80"));

    Setup none;
    QVERIFY(none.page->noProxyRadioButton->isChecked());
    QVERIFY(!none.page->proxySettingGroupbox->isEnabled());
    // The buttons for the kind of proxy exist only with the new downloader, which the cases below
    // switch on.
    QVERIFY(none.page->basicProxyRadioButton == nullptr);

    // Each case sets the proxy type flags and names the button that must be checked and the type
    // that must be written. With neither flag set the choice is basic.
    const struct {
      std::function<void(Options&)> flags;
      const char* checked;
      const char* type;
    } kinds[] = {
        {[](Options& o) { o.proxy_type_ntlm = true; }, "ntlmProxyRadioButton", "ntlm"},
        {[](Options& o) { o.proxy_type_digest = true; }, "digestProxyRadioButton", "digest"},
        {[](Options&) {}, "basicProxyRadioButton", "basic"},
    };
    for (const auto& kind : kinds) {
      Setup curl(
          [&](Options& o) {
            o.proxyhost = "proxy.example:8080";
            kind.flags(o);
          },
          true);
      // Looked up by object name, so these names are part of what the page has to keep. A missing
      // button would give a null pointer here.
      QVERIFY2(curl.page->findChild<QRadioButton*>(kind.checked)->isChecked(), kind.checked);
      QVERIFY(curl.page->isComplete());
      QCOMPARE(curl.options.proxytype, std::optional<std::string>(kind.type));
    }
  }

  // The options follow the page: an emptied user field keeps the earlier user,
  // "No proxy" clears the proxy altogether.
  void optionsFollowThePage() {
    Setup s([](Options& o) {
      o.proxyhost = "proxy.example:3128";
      o.proxyuser = "alice";
      o.proxypass = "s3cret";
    });
    s.page->proxyUserEdit->clear();
    s.page->proxyPassEdit->setText(QStringLiteral("n3w"));
    s.page->proxyHostEdit->setText(QStringLiteral("other.example"));
    // Applies the three edits at once. The port field was not touched, so the new host is joined
    // with the old port to "other.example:3128".
    QVERIFY(s.page->isComplete());
    QVERIFY(!s.options.local_install);
    QCOMPARE(s.options.proxyhost, std::optional<std::string>("other.example:3128"));
    QCOMPARE(s.options.proxyuser, std::optional<std::string>("alice"));
    QCOMPARE(s.options.proxypass, std::optional<std::string>("n3w"));
    s.page->noProxyRadioButton->setChecked(true);
    QVERIFY(s.page->isComplete());
    // All four values are cleared, including the user that an emptied field alone had left in
    // place.
    QVERIFY(!s.options.proxyhost && !s.options.proxyuser && !s.options.proxypass && !s.options.proxytype);

    s.page->localInstRadioButton->setChecked(true);
    // Without a directory the page is incomplete, but the call has already switched local_install
    // on, as the next line checks.
    QVERIFY(!s.page->isComplete());
    QVERIFY(s.options.local_install);
    // A directory of blanks counts as empty.
    s.page->installerDirEdit->setText(QStringLiteral("   "));
    QVERIFY(!s.page->isComplete());
    s.page->installerDirEdit->setText(QStringLiteral("/media/dvd"));
    // Any other text is enough to enable Next. Whether the directory exists is looked at only in
    // validatePage, which localSource tests.
    QVERIFY(s.page->isComplete());
  }

  // Each case types a source directory and presses Next. An empty message means that the source is
  // accepted; otherwise exactly that one box must appear and the page must stay.
  void localSource() {
    struct Case {
      const char* what;
      std::string platform;
      std::string typed;  // "<d>" stands for the test directory
      std::string message;
    };
    const std::vector<Case> cases = {
        {"installers for the platform", "linux", "  <d>/release  ", ""},
        {"no installers for the platform", "linux", "<d>/empty",
         format_message("invalid_installer_source_path", {"<d>/empty", "linux"})},
        {"installers of the other platform", "windows", "<d>/release",
         format_message("invalid_installer_source_path", {"<d>/release", "windows"})},
        {"a UNC path on Windows", "windows", "\\\\server\\share",
         format_message("invalid_unc_path", {"\\\\server\\share"})},
        {"a directory that is not there", "linux", "<d>/absent", format_message("installer_source_not_exist", {"<d>/absent"})},
        {"the medium above the platform's directory", "linux", "<d>/medium",
         format_message("installer_source_in_subdir", {"<d>/medium", "linux", "<d>/medium/linux"})},
    };
    for (const Case& c : cases) {
      // The test directory exists only once Setup is built, which is why the table writes "<d>"
      // and the texts are filled in below.
      Setup s([&](Options& o) { o.platform = c.platform; });
      fs::create_directories(s.dir / "release/linux_installer");
      fs::create_directories(s.dir / "empty");
      // Here the installers lie one level below the platform's name, so the page can point to
      // "<d>/medium/linux" instead of just refusing "<d>/medium".
      fs::create_directories(s.dir / "medium/linux/linux_installer");
      const auto fill = [&](std::string text) {
        // Replaces each "<d>", as the last message holds it twice. The loop ends because the
        // inserted path does not contain the mark itself.
        for (std::size_t at; (at = text.find("<d>")) != std::string::npos;) text.replace(at, 3, s.dir.str());
        return text;
      };
      // Cleared so that the check below proves that Next puts the shipped catalogue back, even
      // when it refuses the source.
      s.options.doc = nullptr;
      s.page->localInstRadioButton->setChecked(true);
      s.page->installerDirEdit->setText(QString::fromStdString(fill(c.typed)));
      const auto handled = s.next();
      QVERIFY2(handled.accepted == c.message.empty(), c.what);
      QCOMPARE(handled.boxes, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{fill(c.message)});
      QCOMPARE(s.options.doc, s.shipped.get());
      // The typed text had blanks on both sides; the stored directory has none.
      if (c.message.empty()) QCOMPARE(s.options.installer_dir.value_or(""), s.dir.str() + "/release");
    }
  }

  // The port takes digits only, and Next names a port out of range in words
  // before any connection is tried.
  void proxyPort() {
    velmor::testing::TestHttpServer server;
    server.add_file("/ping.txt", "pong");
    Setup s;
    s.serve_release(server);
    s.page->manualProxyRadioButton->setChecked(true);
    s.page->proxyHostEdit->setText(QStringLiteral("127.0.0.1"));
    s.page->proxyPortEdit->setFocus();
    // Typed keys pass the field's input check one by one: from "8a0b8:0" the two letters and the
    // colon are dropped, which leaves "8080".
    QTest::keyClicks(s.page->proxyPortEdit, QStringLiteral("8a0b8:0"));
    QCOMPARE(s.page->proxyPortEdit->text(), QStringLiteral("8080"));

    // 0 and 65536 lie just outside the valid ports 1 to 65535, and "80x" is not a number. setText
    // bypasses the input check for typed keys, so Next has to catch them.
    for (const char* port : {"0", "65536", "80x"}) {
      s.page->proxyPortEdit->setText(QString::fromLatin1(port));  // set as a test driver or a prefill does
      const auto handled = s.next();
      QVERIFY2(!handled.accepted, port);
      QCOMPARE(handled.boxes, std::vector<std::string>{format_message("invalid_proxy_port", {port})});
    }
    QVERIFY2(server.requests().empty(), "no connection is tried with a port that cannot be used");
  }

  // An update run of an installation made from a local directory opens on that
  // directory; one made over the network, and every new run, on the download.
  void updateOpensOnTheRecordedSource() {
    // The page opens on the local source only if the run is an update, the record says local and a
    // directory is recorded. Each of the last three cases lacks one of these conditions.
    const struct {
      bool update;
      bool local;
      const char* dir;
      bool opens_local;
    } cases[] = {
        {true, true, "/media/velmor", true},
        {true, false, "/var/cache/velmor_12.1_177", false},
        {true, true, "", false},
        {false, true, "/media/velmor", false},
    };
    for (const auto& c : cases) {
      Setup s([&](Options& o) {
        o.update_mode = c.update;
        o.local_install = c.local;
        o.installer_dir = c.dir;
      });
      QCOMPARE(s.page->localInstRadioButton->isChecked(), c.opens_local);
      QCOMPARE(s.page->webInstRadioButton->isChecked(), !c.opens_local);
      QCOMPARE(s.page->localInstGroupbox->isEnabled(), c.opens_local);
      QCOMPARE(s.page->installerDirEdit->text(), c.opens_local ? QString::fromLatin1(c.dir) : QString());
      // Writes the page's choice to the options, so this has to come before local_install is
      // compared.
      QVERIFY(s.page->isComplete());
      QCOMPARE(s.options.local_install, c.opens_local);
    }
  }

  void nextPage() {
    // Only an update from a local source goes straight to the component page; the other three
    // combinations ask for the destination first.
    const struct {
      bool update;
      bool local;
      int next;
    } cases[] = {
        {true, true, page_id_of("select_component_page")},
        {true, false, page_id_of("destination_page")},
        {false, true, page_id_of("destination_page")},
        {false, false, page_id_of("destination_page")},
    };
    for (const auto& c : cases) {
      Setup s([&](Options& o) { o.update_mode = c.update; });
      (c.local ? s.page->localInstRadioButton : s.page->webInstRadioButton)->setChecked(true);
      // isComplete stands first so that it runs in every case and updates the options before
      // nextId is asked. A local choice without a directory is incomplete, which the second
      // operand allows.
      QVERIFY(s.page->isComplete() || c.local);
      QCOMPARE(s.page->nextId(), c.next);
    }
  }

  void skippedNetworkCheckAsksNoServer() {
    velmor::testing::TestHttpServer server;
    // The empty first argument is a function that holds nothing, which Setup checks for before
    // calling it.
    Setup s({}, false, {{"VINST_SKIP_NET_CHECK", "1"}});
    s.serve_release(server);
    const auto handled = s.next();
    QVERIFY(handled.accepted);
    QVERIFY(handled.boxes.empty());
    // Neither the connection test nor the catalogue fetch reached the server, although release.xml
    // points to it.
    QVERIFY(server.requests().empty());
    QCOMPARE(s.options.doc, s.shipped.get());
  }

  // A working connection: the busy notice while the test runs, then the
  // server's catalogue in place of the shipped one.
  void connectionTestAndCatalogueFetch() {
    velmor::testing::TestHttpServer server;
    server.add_file("/ping.txt", "pong");
    std::string catalogue = velmor::testing::read_file(fs::path(VELMOR_SAMPLE_RELEASE_DIR) / "velmor_installer_linux.xml");
    const std::string shipped_name = "Lumetra Subscription Edition";
    // Changes the first occurrence only, and that has to be the product's name, which is read back
    // below. If the name were not found, replace would throw.
    catalogue.replace(catalogue.find(shipped_name), shipped_name.size(), "Lumetra From The Server");
    server.add_file("/catalogue/", catalogue);
    Setup s;
    s.serve_release(server);

    QStringList busy_texts;
    QTimer watch;
    // The notice exists only while next() is running, so a timer samples the visible progress
    // dialogs from inside the event loop that next() keeps going.
    connect(&watch, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* busy = qobject_cast<QProgressDialog*>(widget); busy && busy->isVisible())
          busy_texts << busy->labelText();
    });
    watch.start(1);
    const auto handled = s.next();
    watch.stop();
    QVERIFY(handled.accepted);
    QVERIFY(handled.boxes.empty());
    QVERIFY(busy_texts.contains(QStringLiteral("Please wait while checking internet connection...")));
    // Compares pointers: the options must now refer to another Parser than the shipped one.
    QVERIFY(s.options.doc != s.shipped.get());
    QCOMPARE(s.options.doc->get_attribute("product", "name").value_or(""), std::string("Lumetra From The Server"));
    const auto fetches = server.requests_for("/catalogue/");
    // One press of Next fetches the catalogue exactly once.
    QCOMPARE(fetches.size(), std::size_t{1});
    QCOMPARE(fetches[0].params.at("build"), std::string("177"));
    QCOMPARE(fetches[0].params.at("platform"), std::string("linux"));
    QCOMPARE(fetches[0].params.at("site"), std::string("ex"));
  }

  // A failed test keeps the user on the page with the reason; the page stays
  // usable and a local source can be chosen at once.
  void failedConnectionKeepsThePage() {
    velmor::testing::TestHttpServer server;
    // The server answers, but with an error status, so a connection that merely opens is not
    // enough to pass the test.
    server.add_answer("/ping.txt", 503, "down for maintenance");
    Setup s;
    s.serve_release(server);
    const auto handled = s.next();
    QVERIFY(!handled.accepted);
    QCOMPARE(handled.boxes.size(), std::size_t{1});
    // The reason names the fix.
    QVERIFY2(handled.boxes[0].find("verify your proxy information") != std::string::npos, handled.boxes[0].c_str());
    // The catalogue is not asked for after a failed test, and the shipped one remains in use.
    QVERIFY(server.requests_for("/catalogue/").empty());
    QCOMPARE(s.options.doc, s.shipped.get());

    // The same page object goes on from here, to show that the failure left nothing behind that
    // blocks a local source.
    fs::create_directories(s.dir / "release/linux_installer");
    s.page->localInstRadioButton->setChecked(true);
    QVERIFY(s.page->localInstGroupbox->isEnabled());
    s.page->installerDirEdit->setText(QString::fromStdString((s.dir / "release").string()));
    QVERIFY(s.next().accepted);
  }

  // A test through a proxy that is not there fails without showing the password.
  void passwordNeverShown() {
    velmor::testing::TestHttpServer server;
    server.add_file("/ping.txt", "pong");
    Setup s;
    s.serve_release(server);
    s.page->manualProxyRadioButton->setChecked(true);
    s.page->proxyHostEdit->setText(QStringLiteral("127.0.0.1"));
    // Port 1 on the loopback address is a valid number, so it passes the port check and the
    // attempt fails only when connecting.
    s.page->proxyPortEdit->setText(QStringLiteral("1"));
    s.page->proxyUserEdit->setText(QStringLiteral("alice"));
    s.page->proxyPassEdit->setText(QStringLiteral("pa55-word"));
    const auto handled = s.next();
    QVERIFY(!handled.accepted);
    QCOMPARE(handled.boxes.size(), std::size_t{1});
    QVERIFY2(handled.boxes[0].find("pa55-word") == std::string::npos, handled.boxes[0].c_str());
    // The password is still in the options, so the message is free of it although it was in use.
    QCOMPARE(s.options.proxypass, std::optional<std::string>("pa55-word"));
    // The server itself was up: no request means that the page did not fall back to a direct
    // connection.
    QVERIFY(server.requests().empty());
  }

  // A failed fetch is reported and the shipped catalogue stays in use.
  void failedFetchKeepsTheShippedCatalogue() {
    velmor::testing::TestHttpServer server;
    // The connection test succeeds, so what fails in this run is the fetch alone.
    server.add_file("/ping.txt", "pong");
    server.add_answer("/catalogue/", 500, "broken");
    Setup s;
    s.serve_release(server);
    const auto handled = s.next();
    // Unlike a failed connection test, a failed fetch lets the user go on after the message.
    QVERIFY(handled.accepted);
    QCOMPARE(handled.boxes.size(), std::size_t{1});
    // Tests only how the text begins, since the rest depends on the failure.
    QVERIFY2(handled.boxes[0].rfind("Unexpected error: ", 0) == 0, handled.boxes[0].c_str());
    QCOMPARE(s.options.doc, s.shipped.get());
  }

  // Without the downloader tool the test cannot run: the reason is shown.
  void missingToolIsAFailedTest() {
    Setup s;
    // The tool is removed after the page was built, so it has to be looked up when Next is
    // pressed.
    fs::remove(fs::path(s.program.str()) / "lumetra_dl");
    const auto handled = s.next();
    QVERIFY(!handled.accepted);
    QCOMPARE(handled.boxes, std::vector<std::string>{format_message("connection_failed",
                                                                    {"could not find 'lumetra_dl' executable"})});
  }
};

// Returns the number of failed tests, 0 when all passed, and needs a QApplication made by the
// caller.
int run_installer_setup_page_tests(int argc, char** argv) {
  InstallerSetupPageTest tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "installer_setup_page_test.moc"
