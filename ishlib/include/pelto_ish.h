/* pelto_ish.h: the ISH decoding library (libpelto-ish.so).
 *
 * The library finds ISH-encoded files in any text file (a captured BBS log
 * with CR LF, message headers and prompts around the encoded lines, several
 * encoded files in one input) and restores them byte for byte. It decodes
 * the four line encodings (jis7, jis8, shift_jis, non-kana), checks every
 * row's CRC, rebuilds up to two missing or damaged rows in every block from
 * the block's check rows, checks the file's CRC-16 and CRC-32, and joins the
 * volumes of a multi-volume set that come in any order, in one input or over
 * several calls.
 *
 * All integers of the entry points are 16 bits wide; all strings are
 * NUL-terminated byte strings in code page 932 (paths included: they are
 * converted to the file system's UTF-8 inside). The library links no window
 * library; a host answers the overwrite question through IshSetAskHook.
 *
 * ---- The command line of Ish and IshEx -----------------------------------
 *
 *   "/s " PATH [" /f=" DIR] [" /a" | " /q"]
 *
 *   "/s " PATH   the file to restore from (required, first). The path runs up
 *                to the first switch that follows it. It must name a regular
 *                file (or a link to one); a named pipe or a device is not
 *                read (ISH_ERR_READ; IshCheckArchive gives 0).
 *   " /f=" DIR   the destination directory; it must exist. Default: the
 *                directory of PATH.
 *   " /a"        an existing file of the same name is overwritten without
 *                asking.
 *   " /q"        before an existing file is overwritten, the ask hook is
 *                called (overwrite, skip this file, cancel all). Without a
 *                hook installed the answer is "skip".
 *   neither      an existing file is never overwritten (as if skipped).
 *
 * A switch (either case) is recognised only where " /a" or " /q" is followed
 * by a blank or the end of the line, or where " /f=" appears; a path that
 * contains one of these sequences cannot be given. Nothing else may follow
 * " /a" or " /q". Paths are not cut: the line may be of any length.
 *
 * ---- What a restore does ---------------------------------------------------
 *
 * - Every encoded file in the input is restored; a failure of one does not
 *   stop the others (only a cancel does). The result is 0 when every file
 *   was restored, else the code of the first failure; ISH_ERR_INCOMPLETE
 *   only when nothing else failed (a damaged volume of a set gives the
 *   damage's code, also when other volumes of the set follow it). A file
 *   (or a set's volume) posted twice in one input is restored once; when
 *   the first posting fails and a later one restores it, it counts as
 *   restored.
 * - Within a posting, repeats of its header text are skipped (a host or a
 *   poster may repeat it, e.g. at a page break) and the posting goes on;
 *   only when the rows after such a repeat start again with the first row
 *   of the first block is it the file posted again (the earlier posting
 *   was cut short). A different valid header ends the file. A row
 *   identical to the one before it (a data or check row posted twice
 *   running) is ignored. Rows are placed into blocks by the blocks' sizes,
 *   which follow from the file size in the header, so every block that
 *   lost at most two rows is rebuilt.
 * - A file of 0 bytes restores as an empty file, also when it is posted as
 *   a set of one volume. The empty last volume that some encoders write
 *   (when the size is a multiple of the bytes per volume) is a volume of
 *   its set: given alone, it is kept (ISH_ERR_INCOMPLETE).
 * - The file name comes from the encoded header (8.3 form; trailing blanks
 *   of its fields dropped). It is converted from CP932 to UTF-8; bytes that
 *   are not CP932, control bytes (NUL included) and "/" become "%XX" (hex);
 *   a name that would be empty, "." or ".." gets a leading "_". A name
 *   therefore never leaves the destination directory, and headers that
 *   differ in their NUL bytes give different names.
 * - Data are written to a temporary file in the destination directory and
 *   renamed to the file's name only after every check passed; a damaged or
 *   truncated file leaves nothing under its name. A replaced file is either
 *   the old one or the new one, whole (the new data are synced first).
 * - The file's time stamp is set from the header when it carries one.
 * - A volume of a multi-volume set is written into ".pelto-ish-ID.part" in
 *   the destination directory, with the record of the volumes received in
 *   ".pelto-ish-ID.state" (ID: 16 hex digits identifying the set). When the
 *   last volume arrives the whole file's CRCs are checked and the part file
 *   gets the file's name; both files are then gone. Sets never share these
 *   files.
 * - Files the library opens are opened without waiting and used only when
 *   they are regular files: a named pipe, a device or a directory under
 *   the name of the input, of a set's part file or of its record is an
 *   error (ISH_ERR_READ for the input, ISH_ERR_WRITE for the set), never a
 *   wait. Part files and records are created fresh (under a new temporary
 *   name, then renamed); an existing part file is written into only when it
 *   is a regular file of the calling user with no other name (a link count
 *   of 1), else the set fails with ISH_ERR_WRITE and nothing is written.
 * - A set's whole size is checked before any of its volumes is written: it
 *   must be at most ISH_MAX_SET_SIZE and fit the free space of the
 *   destination's file system (less what its part file holds already);
 *   else the set gets ISH_ERR_SIZE and nothing is written for it.
 * - Sizes in headers are checked against the size of the input before any
 *   memory or disk space is used for them.
 * - The input is read in pieces into one buffer used again (grown only for
 *   a line longer than it). A read that fails midway ends the call with
 *   ISH_ERR_READ: files restored before it stay, the file being restored
 *   is removed (in IshEx's report with ISH_ERR_BLOCK).
 */
#ifndef PELTO_ISH_H
#define PELTO_ISH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PELTO_ISH_API __attribute__((visibility("default")))
#else
#define PELTO_ISH_API
#endif

/* ---- Result codes of Ish and IshEx (0 = success) ---- */
#define ISH_OK 0x0000
#define ISH_ERR_NOT_ISH 0x8001     /* the input holds no header that decodes and checks */
#define ISH_ERR_BLOCK 0x8002       /* a block lacks rows its check rows cannot rebuild, or the data end early */
#define ISH_ERR_CRC 0x8003         /* the file's (or a volume's) CRC-16 or CRC-32 does not match */
#define ISH_ERR_WRITE 0x8004       /* the output cannot be written (no such directory, no permission, disk full) */
#define ISH_ERR_EXISTS 0x8005      /* a file of that name exists and was not overwritten */
#define ISH_ERR_CANCELLED 0x8006   /* the user chose "cancel all" */
#define ISH_ERR_INCOMPLETE 0x8007  /* volumes of a set were kept; the set is not complete yet */
#define ISH_ERR_READ 0x8008        /* the input file cannot be read */
#define ISH_ERR_COMMAND 0x8009     /* the command line is not of the form above */
#define ISH_ERR_BUSY 0x800A        /* another Ish call is running */
#define ISH_ERR_MEMORY 0x800B      /* not enough memory for the input */
#define ISH_ERR_SIZE 0x800C        /* a set's size is above ISH_MAX_SET_SIZE or the destination's free space */

/* The largest whole file of a multi-volume set that is restored: 2 GiB. */
#define ISH_MAX_SET_SIZE 0x80000000u

/* ---- Answers of the overwrite question ---- */
#define ISH_ASK_OVERWRITE 1
#define ISH_ASK_SKIP 2
#define ISH_ASK_CANCEL 3

/* The overwrite question under " /q". window: the window handle given to Ish
 * (the host's dialog, to parent the question to); path: the existing file's
 * full path in CP932; user: the pointer given to IshSetAskHook. Returns one
 * of ISH_ASK_*; any other value counts as ISH_ASK_SKIP. Called on the thread
 * that called Ish. */
typedef int (*IshAskHook)(uintptr_t window, const char* path, void* user);

/* Version of the library: 0..32767 (the host shows "0." followed by it). */
PELTO_ISH_API uint16_t IshGetVersion(void);

/* Not 0 while an Ish or IshEx call runs (the library is then busy). */
PELTO_ISH_API uint16_t IshGetRunning(void);

/* Not 0 when the file holds at least one ISH header that decodes and passes
 * its checks. mode 1: that header check alone. mode 2: every encoded file in
 * it must also decode completely with its CRCs right (nothing is written).
 * Any other mode counts as 1. 0 also when the file cannot be read. */
PELTO_ISH_API uint16_t IshCheckArchive(const char* path, uint16_t mode);

/* Restores per the command line above. window: the host's window handle,
 * only passed on to the ask hook. Returns ISH_OK or one of ISH_ERR_*. */
PELTO_ISH_API uint16_t Ish(uintptr_t window, const char* commandLine);

/* As Ish, and writes a report into report (at most size bytes with the NUL,
 * cut at a line end): one line per encoded file met, LF-terminated,
 * "NAME<TAB>CODE" with NAME the restored file's name (CP932, as it stands
 * in the destination) and CODE the result for it in hex ("0000" restored,
 * "8007" volume kept, ...), in the order the files are first met. A file
 * posted more than once, and a set whatever the number of its volumes,
 * has one line; its code is that of the call's rule above (the first
 * failure, unless a later posting restored it). report may be NULL when
 * size is 0. */
PELTO_ISH_API uint16_t IshEx(uintptr_t window, const char* commandLine, char* report, uint16_t size);

/* Lists the encoded files the file holds, one line per distinct header (a
 * file or a volume posted more than once is listed once; the volumes of a
 * set one line each), into list (at most size bytes with the NUL, cut at a
 * line end): "NAME<TAB>SIZE<TAB>VOLUME\n", NAME in CP932 as the header
 * gives it (8.3, trailing blanks dropped, not yet made safe, except that a
 * NUL byte is written "%00"), SIZE the whole file's size, VOLUME 0 for a
 * single file or the volume's number. Returns the number of lines (also
 * those cut off from list). */
PELTO_ISH_API uint16_t IshFileList(const char* path, char* list, uint16_t size);

/* The library has no settings: does nothing and returns 0. */
PELTO_ISH_API uint16_t IshConfigDialog(uintptr_t window);

/* Installs the overwrite question (NULL removes it). */
PELTO_ISH_API void IshSetAskHook(IshAskHook hook, void* user);

#ifdef __cplusplus
}
#endif

#endif /* PELTO_ISH_H */
