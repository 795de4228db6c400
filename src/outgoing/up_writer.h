// The UP file's records and the temporary file through which a body passes.
// A record is appended whole or not at all; its lines are cut at 255 bytes,
// and a field (command, title, recipient, signature or free-post line) that
// holds a CR or LF ends there, so it stays one line of the record.
#pragma once

#include <string>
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

}  // namespace outgoing
