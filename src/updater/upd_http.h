#pragma once
// The updater's own request layer over the project's HTTP client: its process-wide
// state (mode, main program, cancel flag, watchdog), its list of running clients, a
// page request that reads a text and a file download that first probes the reply
// headers for a file name. Update addresses are HTTPS only.
//
// GUI thread only: requests are blocking calls that keep the event loop running, so the
// update window's buttons, its watchdog timer and its close request act meanwhile.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mk {

class HttpClient;
struct RequestPace;
enum class HttpOutcome;

// Process-wide state of the updater.
extern int UpdMode;          // 0 restart watcher, 1 automatic, 2 interactive, 3 by hand
extern int64_t UpdPid;       // MK's process id, 0 when none was given
extern QString UpdMainPath;  // MK's program file
extern QString UpdMainParams;
extern QString UpdEdition;
extern bool UpdCancelled;    // the update window is closing
extern bool UpdTimedOut;     // the watchdog fired
extern int UpdWatchdog;      // seconds since the last request event
extern int UpdWatchdogLimit; // seconds without an event before the watchdog fires (120)

// Clients of the requests in progress.
extern std::vector<HttpClient*> UpdClients;
// Aborts every client of UpdClients, newest first.
void AbortUpdClients();

// The one-second tick of the watchdog: unless it has fired, one second more; at the
// limit it fires (UpdTimedOut, the count back to 0) and aborts the running requests,
// since a server that has gone silent sends no further event that could end them.
void UpdWatchdogTick();

// Where the progress of the current request shows (the update window's bar, 0-100).
extern std::function<void(int)> UpdSetProgress;
extern std::function<int()> UpdProgress;

// Reads a page. True when the reply is complete (a 2xx status) and the cleaned page is
// not blank. address becomes the final address after relocations. rawBody, when given,
// gets the body bytes exactly as received (content coding undone, nothing cleaned). The
// body may bring and unpack to kUpdateTextLimit bytes at most: past it the transfer ends
// and the request fails. The read keeps pace (the attempts of one text pass the same
// one), or when none is given the pace of an update text starting now (update_pace.h): a
// server that drips, or relocates slowly over and over, fails it there. outcome, when
// given, gets how the request ended (TimedOut or Failed: no answer in time, or none at
// all; NotRun when it did not start).
bool UpdGetPage(QString& address, const QString& referer, const QString& cookie, bool useCache,
                bool contentCoding, bool urlEncode, std::string& page, std::string* rawBody = nullptr,
                const RequestPace* pace = nullptr, HttpOutcome* outcome = nullptr);

// Results of UpdGetFile.
enum UpdFileCode { kUpdFileDone = 0, kUpdFileFailed = 1, kUpdFileToFtp = 2 };

// Downloads address into folder. fileName: the proposed name in (a name with a "."
// stays as it is), the stored name out. The body goes to name + "._tmp" first and is
// renamed at the end. Returns an UpdFileCode; on kUpdFileToFtp address holds the ftp://
// address the server relocated to and nothing is stored. maxBytes, when above 0, is the
// size the list announces: the transfer stops as soon as the body passes it and the
// download fails. The download keeps the pace of an update download (update_pace.h) as
// a whole, probe, transfer and every relocation together: below its floor, or with a
// connection not set up in time, it ends as a stalled one does. A failed download
// leaves nothing behind.
int UpdGetFile(QString& address, const QString& referer, const QString& folder, QString& fileName,
               bool contentCoding, bool useCache, bool urlEncode, const QString& cookie, int64_t maxBytes = 0);

// The text after the last "/" of the trimmed address, any "?" tail removed; empty
// without "/".
QString FileNameFromUrl(const QString& address);

}  // namespace mk
