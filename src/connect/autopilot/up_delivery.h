// The UP file around a session: the snapshot that sendup sends, and what
// happens to the file afterwards.
//
// After the session the delivered records move to the network's sent
// archive: a file sent/SENT-YYYYMMDD-HHMMSS.TXT (local time; "-2", "-3" ...
// after the time when the name is taken) beside the UP file, holding exactly
// the delivered bytes. The UP file keeps every other byte: the records not
// delivered and those appended during the session. A record cut in the
// middle of sending stays queued and is marked as possibly received by the
// host in "<UP file>.partly-sent" beside it (the marked records themselves,
// in the UP file's format). Nothing is deleted: the only files ever removed
// are the program's own journal and temporary file of this step, and a mark
// whose record is no longer queued.
//
// Order of the writes, so that a crash at any point loses no record and
// leaves none both archived and queued without a way to tell:
//   1. the new UP file is written to a temporary file ".<name>.pelto-
//      delivery-new" beside it and synced;
//   2. a journal ".<name>.pelto-delivery" (written whole through a
//      temporary file and a rename) names the archive, holds the delivered
//      bytes and the new marks, and the temporary file's inode;
//   3. the archive is written (temporary file, sync, rename, directory
//      sync);
//   4. the marks are written the same way;
//   5. the temporary file is renamed over the UP file, the directory synced;
//   6. the journal is removed.
// During sendup a progress file ".<name>.pelto-sending" (written whole
// before each record is sent, and after the last one) says how many bytes
// at the head of the UP file are delivered (with their checksum) and which
// record is on its way. A session killed before it settled is settled from
// it: the delivered records are archived, the one on its way is marked.
// While the journal exists the delivered bytes may still head the UP file:
// RecoverUpDelivery finishes the steps (the UP file was replaced exactly
// when it is the temporary file's inode). TakeUpSnapshot and SettleUpFile
// do it first, so no record is ever sent twice because of a crash.
//
// The UP file is held under the exclusive advisory lock (flock) that the
// appends take, so no record appended meanwhile is lost.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace autopilot {

struct UpLine {
  std::size_t Begin = 0;  // first byte in the snapshot
  std::size_t Size = 0;   // without the line end
  std::size_t End = 0;    // after the line end
};

struct UpRecordSpan {
  std::size_t FirstLine = 0;  // index into Lines
  std::size_t LineCount = 0;
  std::size_t Begin = 0, End = 0;  // bytes of the snapshot, line ends included
};

// The UP file as sendup found it. Only the text before the first Ctrl-Z is
// sent; the records are those of the UP queue (outgoing::ParseUpQueue).
struct UpSnapshot {
  bool Exists = false;
  std::string Bytes;                  // the whole file
  std::vector<UpLine> Lines;          // lines before the first Ctrl-Z
  std::vector<UpRecordSpan> Records;  // records before the first Ctrl-Z
  std::string_view Line(std::size_t i) const {
    return std::string_view(Bytes).substr(Lines[i].Begin, Lines[i].Size);
  }
};

// The snapshot of bytes (a file that exists).
UpSnapshot SnapshotOfBytes(std::string bytes);
// Finishes a settlement cut short (RecoverUpDelivery), then reads the file
// (CP932 path). A missing file is an empty snapshot with Exists false;
// text::InOutError when it cannot be read.
UpSnapshot TakeUpSnapshot(const std::string& cp932UpFile);

// What sendup achieved. Records are delivered in order, so the delivered
// ones are the first `Delivered` of the snapshot.
struct DeliveryReport {
  bool Ran = false;            // a sendup took a snapshot
  std::size_t Records = 0;     // records in the snapshot
  std::size_t Delivered = 0;   // the quiet after the last line came
  bool Cut = false;            // record [Delivered] was cut in the middle
  std::size_t CutLinesSent = 0;  // lines of it sent
};

struct SettleResult {
  std::string Archive;        // CP932 path of the archive written ("" when none)
  std::size_t Archived = 0;   // records in it
  std::size_t Kept = 0;       // records left in the UP file
  bool Appended = false;      // records were appended during the session (kept)
  bool Conflict = false;      // the delivered records no longer headed the UP file
                              // (edited during the session): it was left as it stood
  bool Marked = false;        // a cut record was marked as possibly received
  bool Recovered = false;     // an earlier settlement cut short was finished first
};

// The steps of SettleUpFile, for a test that stops the program between them.
enum class SettleStep { NewUpWritten, JournalWritten, Archived, MarksWritten, UpReplaced, Done };
using SettleHook = std::function<void(SettleStep)>;

// Moves the delivered records of the snapshot out of the UP file into the
// sent archive, keeps the rest, marks a cut record. Local time `now` names
// the archive. text::InOutError when a file operation fails (the files are
// then as the order above leaves them: nothing lost).
SettleResult SettleUpFile(const std::string& cp932UpFile, const UpSnapshot& snapshot, const DeliveryReport& report,
                          std::time_t now, const SettleHook& hook = {});

// Finishes a settlement that a crash cut short, from its journal, and
// settles a session killed before it settled, from its progress file. True
// when there was either. text::InOutError when a file operation fails.
bool RecoverUpDelivery(const std::string& cp932UpFile);

// The progress file of a sendup (see above), written by the runner.
class SendProgress {
 public:
  SendProgress(std::string cp932UpFile, const UpSnapshot& snapshot);
  // Record `record` is about to be sent; those before it are delivered
  // (record == the count of records: all delivered, none on its way).
  // text::InOutError when it cannot be written: nothing may be sent then.
  void Sending(std::size_t record);
 private:
  std::string upFile_;
  const UpSnapshot& snapshot_;
  std::size_t hashed_ = 0;  // bytes of the snapshot in hash_
  unsigned long long hash_;
};

// "SENT-YYYYMMDD-HHMMSS.TXT" for local time t; suffix > 1 adds "-2" ...
std::string SentArchiveName(std::time_t t, int suffix = 1);
// The sent archive folder of a UP file: "sent/" beside it (CP932).
std::string SentFolder(const std::string& cp932UpFile);
// The file of the marks: "<UP file>.partly-sent".
std::string PartlySentFile(const std::string& cp932UpFile);

// The records of the UP file marked as possibly received by the host: the
// lines of each (without line ends). Empty when there is no mark.
std::vector<std::vector<std::string>> PartlySentRecords(const std::string& cp932UpFile);

}  // namespace autopilot
