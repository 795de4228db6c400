// Discarded bodies: a body that the user declined to write (or that an
// ended session left in the temporary file) is kept in the drafts folder
// beside the settings file, the last 50 of them, each named by the date and
// the kind of its compose, and can be taken back as the body of a new
// compose of that kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outgoing/up_writer.h"

namespace outgoing {

// The drafts folder beside the settings file at the path: "drafts/".
std::string DraftsDir(const std::string& cp932SettingsFile);

// The kind of the compose an item belongs to, as its draft is named:
// "mess" (new message), "res-<board>-<message>" (reply), "mail".
std::string DraftKind(const TUpItem& item);

// How many drafts are kept; the oldest go first.
constexpr std::size_t kMaxDrafts = 50;

// DiscardTempFile that keeps what it discards: the temporary file moves
// into the drafts folder (created when missing) as
// "YYYYMMDD-hhmmss-NN-<kind>.TXT" (local time; NN tells apart drafts of the
// same second). A missing or empty temporary file is only removed. Gives
// the draft's path, "" when none was made. InOutError when the body cannot
// be kept; the temporary file then stays.
std::string DiscardTempFile(const std::string& tempFile, const std::string& draftsDir, std::string_view kind);
// Keeps the bytes as a draft of the kind (nothing for empty ones); gives
// its path or "".
std::string SaveDraft(const std::string& draftsDir, std::string_view kind, std::string_view body);
// The same, but the temporary file stays as it is (a copy is kept).
std::string CopyToDrafts(const std::string& tempFile, const std::string& draftsDir, std::string_view kind);

struct TDraft {
  std::string path;       // CP932
  std::string date;       // "2026/12/21 05:12:30"
  std::string kind;       // as DraftKind names it
  std::string firstLine;  // the body's first line (CP932), at most 255 bytes
};

// The drafts in the folder, newest first; files of other names are not
// drafts.
std::vector<TDraft> ListDrafts(const std::string& draftsDir);

// The draft becomes the temporary file (which it replaces); it leaves the
// drafts folder.
void TakeDraft(const TDraft& draft, const std::string& tempFile);

}  // namespace outgoing
