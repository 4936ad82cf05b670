// The Windows implementations of the platform's file and process primitives against
// the real system calls (run under Wine in the test command).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/inspect/directory_listing.h"
#include "engine/platform/appending_file.h"
#include "engine/platform/atomic_write.h"
#include "engine/platform/contained_tree.h"
#include "engine/platform/directory_lock.h"
#include "engine/platform/download_file.h"
#include "engine/platform/exclusive_file.h"
#include "engine/platform/leftover_files.h"
#include "engine/platform/link_check.h"
#include "engine/platform/fs_path.h"
#include "engine/platform/positioned_file.h"
#include "engine/platform/remove_tree.h"
#include "engine/platform/run_capture.h"
#include "engine/platform/spawn.h"
#include "engine/platform/tree_copy.h"
#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

using velmor::testing::TempDir;

// The helper program of test_child.cc as UTF-8 text; its first argument picks what it does.
std::string test_child() { return utf8_text(fs_path(VELMOR_TEST_CHILD)); }

std::string text_of(const std::filesystem::path& path) { return velmor::testing::read_file(path); }

std::string path_of(const std::filesystem::path& path) { return utf8_text(path); }

// Wine's ntdll.dll exports this function and the one of Windows does not, so a null address means
// real Windows.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// INVALID_FILE_ATTRIBUTES has all bits set, the reparse bit among them, so without the first
// comparison a missing path would count as a link.
bool is_reparse_point(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Makes `link` a symbolic link to the directory `target`. Wine cannot create Windows
// links (CreateSymbolicLinkW answers success and makes nothing), but shows a link of
// the Unix file system as a directory link, so under Wine the link is made there.
void make_directory_link(const std::string& link, const std::string& target) {
  if (under_wine()) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // A failed ASSERT leaves only this helper, not the test that called it; the caller carries on
    // without its link.
    ASSERT_NE(unix_name, nullptr);
    const std::string unix_link = unix_name(fs_path(link).wstring().c_str());
    const std::string unix_target = unix_name(fs_path(target).wstring().c_str());
    // Wine starts a Unix program without a process handle to wait on: the run
    // reads as not started, and the link is waited for instead.
    run_and_capture({"Z:\\bin\\ln", "-s", unix_target, unix_link});
    // Polls for at most 250 times 20 ms, about 5 seconds, and looks for the link attribute itself.
    for (int i = 0; i < 250 && !is_reparse_point(GetFileAttributesW(fs_path(link).wstring().c_str())); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } else {
    // The second flag lets an account without administrator rights make the link when Developer
    // Mode is on.
    ASSERT_TRUE(CreateSymbolicLinkW(fs_path(link).wstring().c_str(), fs_path(target).wstring().c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  }
  ASSERT_NE(GetFileAttributesW(fs_path(link).wstring().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

// Removes the directory link `link` itself. Wine removes a link of the Unix file
// system to a directory neither with RemoveDirectoryW nor with DeleteFileW, so under
// Wine the link is removed there.
void remove_directory_link(const std::string& link) {
  const std::wstring wide = fs_path(link).wstring();
  // RemoveDirectoryW takes away a directory link without touching the directory it points to. If
  // either call succeeds there is nothing left to do.
  if (RemoveDirectoryW(wide.c_str()) || DeleteFileW(wide.c_str())) return;
  if (!under_wine()) return;
  using UnixName = char*(CDECL*)(const wchar_t*);
  auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // Without -r, and with no slash after the name, rm unlinks the link itself and cannot descend
  // into its target.
  run_and_capture({"Z:\\bin\\rm", "-f", unix_name(wide.c_str())});
  // The run cannot be waited for, as in make_directory_link, so the link's disappearance is polled
  // for, again for about 5 seconds.
  for (int i = 0; i < 250 && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The child prints its arguments as the system split them, one a line. The output equals the list
// only if the quoting done by run_and_capture is undone exactly by that splitting.
TEST(Win32CommandLine, OddArgumentsReachTheChildWhole) {
  // An empty argument would vanish unless quoted. "C:\Program Files\Velmor\" has a blank and so
  // needs quotes, and then its last backslash has to be doubled or it would escape the closing
  // quote. The UTF-8 literal is in two pieces because a hex escape takes in every hex digit that
  // follows: "\xb6de" would be read as one number.
  const std::vector<std::string> odd = {"plain",       "",          "two words", "tab\there", "quote\"inside",
                                        "trailing\\",  "C:\\Program Files\\Velmor\\", "back\\\\\"slashes",
                                        "\"quoted\"", "a&b|c>d^e", "%PATH%",    "\xc3\xbcnic\xc3\xb6" "de \xe2\x98\x83",
                                        "/D=C:\\My Dir"};
  std::vector<std::string> argv = {test_child(), "args"};
  argv.insert(argv.end(), odd.begin(), odd.end());
  const CapturedRun run = run_and_capture(argv);
  ASSERT_TRUE(run.succeeded()) << run.error;
  std::string expected;
  for (const std::string& arg : odd) expected += arg + "\n";
  EXPECT_EQ(run.out, expected);
}

// The name ends in .exe but the content is plain text, so the system itself refuses to start it.
// That has to show as started being false, with an error naming the file.
TEST(Win32ChildProcess, AFileThatIsNoProgramIsNamedWithTheSystemsReason) {
  TempDir dir;
  const std::string text_file = (dir.path() / "setup.exe").string();
  std::ofstream(text_file) << "not a program\n";
  const CapturedRun run = run_and_capture({text_file});
  EXPECT_FALSE(run.started);
  EXPECT_NE(run.error.find(text_file), std::string::npos) << run.error;
  // The system's text for such a file begins with the insert %1, to be filled in by the caller; a
  // percent sign left over means it was not.
  EXPECT_EQ(run.error.find('%'), std::string::npos) << "an insert left in the system's text: " << run.error;
}

TEST(Win32ChildProcess, KillingTheGroupEndsTheGrandchildToo) {
  TempDir dir;
  const std::string pid_file = path_of(dir / "grandchild.pid");
  // In "tree" mode the child starts a copy of itself that sleeps for 60 seconds, writes that
  // copy's id to the file and then sleeps as long itself.
  SpawnedChild child = spawn_in_own_group({{test_child(), "tree", pid_file}, std::nullopt, {}, std::nullopt});
  ASSERT_NE(child.pid, 0) << child.error;
  std::string grandchild_pid;
  // Waits up to 500 times 20 ms, 10 seconds. An empty text counts as not yet written, because the
  // file exists for a moment before the id is in it.
  for (int i = 0; i < 500 && grandchild_pid.empty(); ++i) {
    grandchild_pid = text_of(dir / "grandchild.pid");
    if (grandchild_pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(grandchild_pid.empty()) << "the child did not start its own child";
  // Opened before the kill: the handle stays tied to this very process even after it has ended,
  // whereas its id could by then belong to another. SYNCHRONIZE is the one right that waiting
  // needs.
  HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(grandchild_pid)));
  ASSERT_NE(grandchild, nullptr);
  // Shows that the child was still running, so its end below is the work of the kill.
  EXPECT_FALSE(child_has_ended(child.pid, Block::no));

  EXPECT_TRUE(kill_process_group(child.pid));
  // The grandchild would sleep for 60 seconds, so ending within 10 means that it was killed along
  // with its parent.
  EXPECT_EQ(WaitForSingleObject(grandchild, 10000), WAIT_OBJECT_0);
  CloseHandle(grandchild);
  EXPECT_TRUE(child_has_ended(child.pid, Block::yes));
  // A killed child gives -1 instead of a status of its own. The first call uses the record up, and
  // the second has nothing to return.
  EXPECT_EQ(reap_child(child.pid), -1);
  EXPECT_EQ(reap_child(child.pid), std::nullopt);  // reaped once only
}

TEST(Win32ChildProcess, OutputIsAppendedToTheFileAndTheStatusKept) {
  TempDir dir;
  const auto log = dir.write("child.log", "before\n");
  // The second value is the file that takes the child's output; without one, as in the later
  // starts, no log is kept.
  SpawnedChild child = spawn_in_own_group({{test_child(), "args", "one line"}, path_of(log), {}, std::nullopt});
  ASSERT_NE(child.pid, 0) << child.error;
  EXPECT_TRUE(child.output_kept);
  // Called straight after the start, so reap_child has to wait for the child's end. Only then is
  // the log complete and can be compared.
  EXPECT_EQ(reap_child(child.pid), 0);
  EXPECT_EQ(text_of(log), "before\none line\n");

  SpawnedChild failing = spawn_in_own_group({{test_child(), "exit", "3"}, std::nullopt, {}, std::nullopt});
  EXPECT_EQ(reap_child(failing.pid), 3);

  // A program that cannot be started is reported by a pid of 0 and a reason in error, not by an
  // exception.
  SpawnedChild missing = spawn_in_own_group({{path_of(dir / "no-such-program.exe")}, std::nullopt, {}, std::nullopt});
  EXPECT_EQ(missing.pid, 0);
  EXPECT_NE(missing.error.find("Cannot run "), std::string::npos) << missing.error;
}

// The child would sleep for 30 seconds against a limit of 300 ms. A run cut short still counts as
// started, which sets it apart from a program that could not be run, but not as succeeded.
TEST(Win32ChildProcess, CaptureStopsAChildAtTheTimeLimit) {
  CaptureLimits limits;
  limits.time_limit = std::chrono::milliseconds(300);
  const CapturedRun run = run_and_capture({test_child(), "sleep", "30000"}, {}, nullptr, limits);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timed_out);
  EXPECT_FALSE(run.succeeded());
}

TEST(Win32LinkSafety, DownloadsAndRemovalNeverGoThroughALink) {
  TempDir dir;
  dir.write("outside/keep.txt", "precious");
  const std::string link = path_of(dir / "downloads");
  make_directory_link(link, path_of(dir / "outside"));

  // The link leads to an existing directory, so these calls have to refuse the link itself, not a
  // missing path.
  EXPECT_THROW(existing_download_size(link), DownloadFileError);
  EXPECT_THROW(open_download_file(link, DownloadOpen::append), DownloadFileError);
  // Written out instead of EXPECT_THROW because the message is checked too; ADD_FAILURE reports
  // the case where nothing is thrown.
  try {
    prepare_download_directory(link);
    ADD_FAILURE() << "a link was taken as the download directory";
  } catch (const DownloadFileError& e) {
    EXPECT_NE(std::string(e.what()).find("is a link"), std::string::npos) << e.what();
  }

  std::string error;
  auto tree = ContainedTree::open(path_of(dir.path()), error);
  ASSERT_TRUE(tree) << error;
  // The link itself and a path that passes through it are told apart. For the second, remove_file
  // answers with the error number ELOOP and deletes nothing.
  EXPECT_EQ(tree->kind("downloads"), EntryKind::link);
  EXPECT_EQ(tree->kind("downloads/keep.txt"), EntryKind::through_link);
  EXPECT_EQ(tree->remove_file("downloads/keep.txt"), ELOOP);
  tree.reset();

  // Removing the tree removes the link itself, never what it points to.
  dir.write("installed/file.txt", "x");
  make_directory_link(path_of(dir / "installed" / "link"), path_of(dir / "outside"));
  const int removed = velmor::remove(path_of(dir / "installed"));
  if (under_wine()) {
    // Wine cannot remove the link itself: the removal stops there, with nothing else left.
    EXPECT_EQ(removed, ENOTEMPTY);
    EXPECT_FALSE(std::filesystem::exists(dir / "installed" / "file.txt"));
    remove_directory_link(path_of(dir / "installed" / "link"));
  } else {
    EXPECT_EQ(removed, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "installed"));
  }
  // Checked after the refused downloads, the refused remove_file and the removal of a tree with a
  // link to this directory: none of them may have reached the file.
  EXPECT_EQ(text_of(dir / "outside" / "keep.txt"), "precious");
  remove_directory_link(link);
}

TEST(Win32Files, AtomicReplaceKeepsTheOldFileWholeWhenItCannotReplaceIt) {
  TempDir dir;
  const auto record = dir.write("velmor_installer.ini", "old");
  std::string error;
  ASSERT_TRUE(write_file_atomically(path_of(record), "new", error)) << error;
  EXPECT_EQ(text_of(record), "new");

  // A reader that does not share deletion keeps the name from being replaced.
  HANDLE reader = CreateFileW(record.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // The old file cannot be replaced while the reader is open. The failure has to name the file,
  // and the old text "new" has to stay whole.
  EXPECT_FALSE(write_file_atomically(path_of(record), "newer", error));
  EXPECT_NE(error.find("velmor_installer.ini"), std::string::npos) << error;
  CloseHandle(reader);
  EXPECT_EQ(text_of(record), "new");
  // The record is the only file the test made here, so a second entry would be what the failed
  // write left behind.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "the new file was left behind";
}

TEST(Win32Files, NewFilesAppendingAndPositionedReadsWithUnicodeNames) {
  TempDir dir;
  // The literal is split so that "de" is not taken for further digits of the hex escape before it.
  const std::string name = path_of(dir / "\xc3\x9cnic\xc3\xb6" "de \xe2\x98\x83.log");
  // An empty text means success; otherwise the text is the reason for the failure.
  EXPECT_EQ(write_new_file(name, "first\n"), "");
  EXPECT_NE(write_new_file(name, "again\n"), "");  // never over an existing file

  int error = 0;
  // Both are open on the one file at the same time. The second opened it before the first wrote,
  // so its line lands after "one" only if each write goes to the current end of the file. The
  // flush between the writes settles their order.
  auto one = AppendingFile::open(name, error);
  auto two = AppendingFile::open(name, error);
  ASSERT_TRUE(one && two) << error;
  EXPECT_EQ(one->write("one\n"), 0);
  EXPECT_EQ(one->flush(), 0);
  EXPECT_EQ(two->write("two\n"), 0);
  EXPECT_EQ(two->close(), 0);
  EXPECT_EQ(one->close(), 0);

  auto file = PositionedFile::open(name);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 14u);
  char middle[3] = {};
  ASSERT_TRUE(file->read_exactly(middle, 3, 6));
  EXPECT_EQ(std::string(middle, 3), "one");
  EXPECT_FALSE(file->read_exactly(middle, 3, 13));  // past the end
}

TEST(Win32Files, RemovingATreeRemovesReadOnlyEntries) {
  TempDir dir;
  const auto file = dir.write("tree/sub/read-only.txt", "x");
  // Windows refuses to delete a file that has the read-only attribute, so the removal has to clear
  // it first. The directory is marked as well to cover that case.
  SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW((dir / "tree" / "sub").wstring().c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(velmor::remove(path_of(dir / "tree")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "tree"));
  EXPECT_EQ(velmor::remove(path_of(dir / "tree")), 0);  // nothing there is success
}

TEST(Win32TreeCopy, CopiesOnceKeepsWhatIsTheSameAndNeverWritesThroughALink) {
  TempDir dir;
  const std::filesystem::path source = dir / "source";
  dir.write("source/top.txt", "top");
  dir.write("source/bin/sub/tool.exe", std::string(100000, 'x'));
  dir.write("source/help/index.html", "help");
  const std::string copy = path_of(dir / "installer");

  const TreeCopyOutcome first = update_tree_copy(path_of(source), copy);
  // The text after << is evaluated only when the expectation fails, so front() is not called on an
  // empty list. The count of 3 below is of files; the directories made for them are not included.
  EXPECT_TRUE(first.failures.empty()) << first.failures.front();
  EXPECT_EQ(first.copied, 3);
  EXPECT_EQ(text_of(dir / "installer/bin/sub/tool.exe"), std::string(100000, 'x'));

  // Nothing has changed since the first pass, so all three files move from one count to the other.
  const TreeCopyOutcome second = update_tree_copy(path_of(source), copy);
  EXPECT_EQ(second.copied, 0);
  EXPECT_EQ(second.unchanged, 3);

  // A directory of the copy replaced by a link elsewhere: nothing lands there.
  const std::filesystem::path elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::remove_all(dir / "installer" / "help");
  make_directory_link(path_of(dir / "installer" / "help"), path_of(elsewhere));
  // Changed so that the third pass has something to write below help, where the link now stands.
  dir.write("source/help/index.html", "new help");
  const TreeCopyOutcome third = update_tree_copy(path_of(source), copy);
  // The refused directory is an entry in failures, not an exception, and it is the only one: the
  // rest of the tree raises no failure.
  ASSERT_EQ(third.failures.size(), 1u);
  EXPECT_NE(third.failures[0].find("it is a link or not a directory"), std::string::npos) << third.failures[0];
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  // No temporary file is left beside the files of the copy.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "installer" / "bin"))
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
  remove_directory_link(path_of(dir / "installer" / "help"));
}

// The inspector's listing of an installation: files with the system's separator (also
// below a root written with one at its end), a link to a directory neither listed nor
// followed.
TEST(Win32DirectoryListing, ListsFilesButNeitherListsNorFollowsALinkToADirectory) {
  TempDir dir;
  // The unusual length of 1234 bytes makes the size column easy to find in the listing.
  dir.write("target/bin/tool.exe", std::string(1234, 'x'));
  dir.write("target/readme.txt", "hi");
  dir.write("outside/secret.txt", "x");
  make_directory_link(path_of(dir / "target" / "outside_link"), path_of(dir / "outside"));
  const auto listing = dir.write("listing.txt", "header\n");  // listings are appended
  std::vector<std::string> debug;
  ASSERT_TRUE(velmor::list_directory(path_of(dir / "target"), path_of(listing),
                                     [&debug](const std::string& line) { debug.push_back(line); }));
  const std::string text = text_of(listing);
  // With a start position of 0, rfind can match only at the beginning, so this checks that the
  // listing was added after the header.
  EXPECT_EQ(text.rfind("header\n", 0), 0u) << text;
  EXPECT_NE(text.find("\t1234b\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\t\\bin\\tool.exe\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\t\\readme.txt\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("outside_link"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  // The header and two files give three lines, so the directory bin has no line of its own either.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_TRUE(debug.empty()) << debug.front();

  // The root written with a separator at its end: the same paths.
  const auto again = dir.write("again.txt", "");
  // The listed path has to begin with exactly one separator after the tab, whether or not the root
  // brings one along.
  ASSERT_TRUE(velmor::list_directory(path_of(dir / "target") + "\\", path_of(again),
                                     [&debug](const std::string& line) { debug.push_back(line); }));
  EXPECT_NE(text_of(again).find("\t\\bin\\tool.exe\n"), std::string::npos) << text_of(again);
  remove_directory_link(path_of(dir / "target" / "outside_link"));
}

TEST(Win32DirectoryLock, AnotherHolderIsRefusedUntilTheLockIsReleased) {
  TempDir dir;
  const std::string locked = path_of(dir.path());
  // The lock of another run: held on a thread of its own until told to let go, as
  // a run's own thread holds it (the lock belongs to the thread that took it).
  std::promise<void> taken;
  std::promise<void> let_go;
  // The lock lives as long as held does, so the thread keeps it until let_go is set and then
  // releases it on leaving the lambda.
  std::thread holder([&] {
    const auto held = DirectoryLock::acquire(locked, std::chrono::milliseconds(0));
    taken.set_value();
    let_go.get_future().wait();
  });
  // Without this wait the main thread could try first, get the lock, and the test would depend on
  // timing.
  taken.get_future().wait();
  try {
    // Keeps trying for up to 300 ms and then throws, as the holder does not let go before the line
    // after the catch.
    DirectoryLock::acquire(locked, std::chrono::milliseconds(300));
    // Not a fatal failure on purpose of flow: returning from here would skip let_go and join, and
    // destroying a thread that is still joinable ends the whole program.
    ADD_FAILURE() << "a held directory was locked a second time";
  } catch (const DirectoryLockError& e) {
    EXPECT_NE(std::string(e.what()).find("is in use by another installer run"), std::string::npos) << e.what();
  }
  let_go.set_value();
  // After the join the holder's lock is certain to be released, so the next attempt can succeed
  // with no waiting time at all.
  holder.join();
  EXPECT_TRUE(DirectoryLock::acquire(locked, std::chrono::milliseconds(0)));

  std::filesystem::create_directories(dir / "target");
  const std::string link = path_of(dir / "link");
  make_directory_link(link, path_of(dir / "target"));
  EXPECT_TRUE(is_link(link));
  EXPECT_FALSE(is_link(locked));
  EXPECT_FALSE(is_link(path_of(dir / "missing")));
  // Nobody holds the target, so the refusal is due to the link alone.
  EXPECT_THROW(DirectoryLock::acquire(link, std::chrono::milliseconds(0)), DirectoryLockError);
  remove_directory_link(link);
}

TEST(Win32LeftoverFiles, RemovesOnlyTheOwnFilesNamedAndNothingThroughALink) {
  TempDir dir;
  const std::filesystem::path work = dir / "work";
  std::filesystem::create_directories(work / "leftover.dir");
  dir.write("work/leftover.1", "x");
  dir.write("work/keep.txt", "x");
  // Matches leftover.dir too, so the directory survives below because it is not a file, not
  // because of its name.
  const auto is_leftover = [](const std::string& name) { return name.starts_with("leftover."); };
  // The result lists bare names, without the directory.
  EXPECT_EQ(remove_own_leftovers(path_of(work), is_leftover), std::vector<std::string>{"leftover.1"});
  EXPECT_FALSE(std::filesystem::exists(work / "leftover.1"));
  EXPECT_TRUE(std::filesystem::exists(work / "keep.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(work / "leftover.dir"));

  // A fresh match, so that following the link would have something to delete; the empty result and
  // the surviving file show that it was not followed.
  dir.write("work/leftover.2", "x");
  const std::string link = path_of(dir / "link");
  make_directory_link(link, path_of(work));
  EXPECT_TRUE(remove_own_leftovers(link, is_leftover).empty());
  EXPECT_TRUE(std::filesystem::exists(work / "leftover.2"));
  remove_directory_link(link);

  EXPECT_TRUE(process_exists(static_cast<long>(GetCurrentProcessId())));
  // On Windows 0 is the id of the idle process, yet it does not count as an existing one here.
  EXPECT_FALSE(process_exists(0));
}

}  // namespace
}  // namespace velmor::platform
