/*
 * Collects the text files of a folder into a numbered folder of a zip archive, so that successive
 * runs sit side by side in one file. An existing archive is opened through the append source and
 * its member names give the next number; otherwise a new archive starts with folder 0. Adding a
 * file only registers it: libzip reads the contents and writes the archive in zip_close, so the
 * input files must stay in place until then.
 */
#include "engine/inspect/diagnostics_archive.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/inspect/archive_append_source.h"
#include "engine/platform/random_access_file.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

// The message belongs to the temporary zip_error_t, so it is copied into a string before
// zip_error_fini releases it.
std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Errors of an archive whose content is not a zip archive, as opposed to one that
// could not be read at all.
bool is_invalid_archive(int zip_code) {
  // The choice matters to compress_logfile: these codes lead to the file being moved aside, while
  // other codes, such as a read failure, leave it where it is.
  return zip_code == ZIP_ER_NOZIP || zip_code == ZIP_ER_INCONS || zip_code == ZIP_ER_MULTIDISK ||
         zip_code == ZIP_ER_EOF || zip_code == ZIP_ER_CRC || zip_code == ZIP_ER_COMPNOTSUPP;
}

// Renames the archive to a name not in use; false when it cannot be moved.
bool keep_aside(const std::string& archive_path, const DebugLine& debug) {
  // Tries ".invalid", then ".invalid-2" up to ".invalid-999". Only EEXIST moves on to the next
  // name; another error would not go away with a different name. The rename refuses to replace, so
  // files kept earlier survive.
  for (int attempt = 1; attempt < 1000; ++attempt) {
    std::string aside = archive_path + ".invalid";
    if (attempt > 1) aside += "-" + std::to_string(attempt);
    const int error = platform::rename_without_replacing(archive_path, aside);
    if (error == 0) {
      debug("Not a valid zip archive, kept as " + aside + " : " + archive_path);
      return true;
    }
    if (error != EEXIST) {
      debug("Cannot keep the invalid archive aside : " + archive_path + " : " + std::strerror(error));
      return false;
    }
  }
  debug("Cannot keep the invalid archive aside : " + archive_path);
  return false;
}

// An open archive and the number of the folder this run writes into. The handle is released by
// zip_close or zip_discard.
struct OpenedArchive {
  zip_t* archive = nullptr;
  unsigned long folder = 0;
};

// Opens the existing archive for adding and finds the next folder number.
// `invalid` is set when the file is not a zip archive at all.
bool open_existing(const std::string& archive_path, OpenedArchive& opened, bool& invalid,
                   const DebugLine& debug) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make_archive_append_source(archive_path, &error);
  if (source == nullptr) {
    debug("Cannot open the archive " + archive_path + " : " + zip_error_text(&error));
    zip_error_fini(&error);
    return false;
  }
  opened.archive = zip_open_from_source(source, 0, &error);
  if (opened.archive == nullptr) {
    invalid = is_invalid_archive(zip_error_code_zip(&error));
    debug("Cannot read the archive " + archive_path + " : " + zip_error_text(&error));
    // A failed open leaves the source with the caller; after a successful one the archive owns it
    // and frees it.
    zip_source_free(source);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);

  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(opened.archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // Raw names come back without character conversion. A name that cannot be read becomes an
    // empty string, which next_folder_number then rejects.
    const char* name = zip_get_name(opened.archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    names.emplace_back(name != nullptr ? name : "");
  }
  std::string member_error;
  auto folder = next_folder_number(names, member_error);
  if (!folder) {
    debug(member_error);
    // Closes the archive without writing, so one with an unexpected layout stays unchanged.
    zip_discard(opened.archive);
    opened.archive = nullptr;
    return false;
  }
  opened.folder = *folder;
  return true;
}

bool create_new(const std::string& archive_path, OpenedArchive& opened, const DebugLine& debug) {
  int code = 0;
  // ZIP_EXCL makes the call fail if a file has appeared at this path since the caller checked.
  opened.archive = zip_open(archive_path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (opened.archive == nullptr) {
    debug("Cannot create the archive " + archive_path + " : " + zip_error_text(code));
    return false;
  }
  opened.folder = 0;
  return true;
}

// Registers one file as `member`. A failure is logged and the file skipped, so the rest of the run
// is still archived.
void add_file(zip_t* archive, const fs::path& file, const std::string& member, const DebugLine& debug) {
  int error = 0;
  std::FILE* stream = platform::open_stream_for_reading(file.string(), error);
  if (stream == nullptr) {
    debug("Cannot add " + file.string() + " to the archive : " + std::strerror(error));
    return;
  }
  // Start 0 and length -1 take the whole stream. On success the source owns the stream and closes
  // it; on failure it must be closed here.
  zip_source_t* source = zip_source_filep(archive, stream, 0, -1);
  if (source == nullptr) {
    std::fclose(stream);
    debug("Cannot add " + file.string() + " to the archive : " + zip_strerror(archive));
    return;
  }
  const zip_int64_t index = zip_file_add(archive, member.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // Only a successful add passes the source to the archive. Freeing it here also closes the
    // stream.
    zip_source_free(source);
    debug("Cannot add " + file.string() + " to the archive : " + zip_strerror(archive));
    return;
  }
  // Level 0 selects the default deflate level. If this fails, the member stays in the archive and
  // only the setting is noted.
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
    debug("Cannot compress " + member + " : " + zip_strerror(archive));
}

}  // namespace

std::optional<unsigned long> member_folder_number(const std::string& member_name) {
  const size_t slash = member_name.rfind('/');
  // Splits at the last slash, so "3/fs.txt" gives "3", while "3/a/fs.txt" gives "3/a" and fails
  // the digit test below. A name without a slash, or whose only slash comes first, has no folder.
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  const std::string dir = member_name.substr(0, slash);
  // At most nine digits keeps the value at or below 999999999, which fits a 32-bit unsigned long,
  // so stoul cannot throw.
  if (dir.size() > 9 || dir.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoul(dir);
}

std::optional<unsigned long> next_folder_number(const std::vector<std::string>& member_names,
                                                std::string& error) {
  unsigned long highest = 0;
  for (const auto& name : member_names) {
    auto number = member_folder_number(name);
    if (!number) {
      error = "Archive member outside a numbered folder : " + name;
      return std::nullopt;
    }
    highest = std::max(highest, *number);
  }
  // Members in folders 0 and 2 give 3: gaps are not filled, so a higher number means a later run.
  return highest + 1;
}

bool compress_logfile(const std::string& archive_path, const std::string& folder,
                      const DebugLine& debug) {
  std::error_code ec;
  OpenedArchive opened;
  // symlink_status does not follow links, so a dangling link counts as existing and goes to
  // open_existing instead of being taken for a free name.
  if (fs::exists(fs::symlink_status(archive_path, ec))) {
    bool invalid = false;
    if (!open_existing(archive_path, opened, invalid, debug)) {
      // The order matters: only a file found invalid is moved aside, and a new archive is created
      // only once the old name is free.
      if (!invalid || !keep_aside(archive_path, debug) || !create_new(archive_path, opened, debug))
        return false;
    }
  } else if (!create_new(archive_path, opened, debug)) {
    return false;
  }

  const std::string prefix = std::to_string(opened.folder) + "/";
  // Uses the error_code forms, so an unreadable folder ends the loop instead of throwing. Files
  // added before the error are still written.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".txt") continue;
    const std::string name = it->path().filename().string();
    add_file(opened.archive, it->path(), prefix + name, debug);
  }
  if (ec) debug("Cannot read the folder " + folder + " : " + ec.message());

  // A failed zip_close leaves the handle open, so the error text can still be read from it and
  // zip_discard must release it.
  if (zip_close(opened.archive) != 0) {
    debug("Cannot write the archive " + archive_path + " : " + zip_strerror(opened.archive));
    zip_discard(opened.archive);
    return false;
  }
  return true;
}

}  // namespace velmor
