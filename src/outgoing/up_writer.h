// The UP file's records and the temporary file through which a body passes.
// A record is appended whole or not at all; its lines are cut at 255 bytes,
// and a field (command, title, recipient, signature or free-post line) that
// holds a CR or LF ends there, so it stays one line of the record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace outgoing {

struct TUpItem {
  std::string UpFile;
  std::string TempFile;
  std::string Command;   // "EW5", "ER12", "EM"
  std::string Argument;  // title, or the message number of a reply
  const std::vector<std::string>* SigLines = nullptr;  // borrowed
};

void QuoteToTempFile(const std::vector<std::string>& lines, const std::string& prefix,
                     const std::string& tempFile);
void AppendItem(const TUpItem& item);
void AppendMail(const TUpItem& item, const std::vector<std::string>& recipients);
void AppendFreePost(const std::string& upFile, const std::vector<std::string>& lines);
void DiscardTempFile(const std::string& tempFile);

// Puts the UP file back as it was before an append that was cut short (the
// program was killed during it), from the journal that append left beside
// the file; removes a journal cut short itself. True when the file was put
// back. Every append and replacement does this first; start-up does it for
// the network's UP file.
bool RecoverUpFile(const std::string& upFile);

// Removes, in the folder of the file (of the file it links to), the
// temporary files that a replacement of a file there or the creation of a
// UP file names ".pelto-save." and six letters or digits, when they are
// plain files older than maxAgeSeconds: a program killed in the middle
// leaves one behind. Nothing else is touched. Gives how many; never fails.
int RemoveStaleSaveFiles(const std::string& cp932File, long maxAgeSeconds = 600);

// Replaces the UP file by bytes (beside the file a link points to, renamed
// over it), under the append lock, but only when it still holds expected
// (a missing file holds ""): a record appended meanwhile is never lost.
// PeltoError when it changed; InOutError when it cannot be replaced.
void ReplaceUpFile(const std::string& upFile, std::string_view bytes, std::string_view expected);

}  // namespace outgoing
