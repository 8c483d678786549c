#pragma once
// The pooled FTP download client.
//
// One FtpClient lives in FtpClients from its first use until the main window closes
// (FreeFtpClients). Its control connection stays open between downloads: transfers
// run on the process-wide curl multi handle (RunCurlJob), whose connection cache keeps
// the logged-in connection for the next transfer to the same host, port and account.
// Every call is blocking and keeps the Qt event loop running, like the page requests.
#include "net/http.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mk {

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Connection. Host, user and password are used as given (UTF-8 bytes of the
    // address); the port is decimal text.
    std::string HostName;
    std::string Port = "21";
    std::string UserName;
    std::string PassWord;
    bool Passive = true;       // passive (PASV/EPSV) or active (PORT/EPRT) data connections
    int TimeoutSecs = 0;       // inactivity limit; 0 = none
    int64_t MaxFileBytes = 0;  // bytes the local file of a Get may hold, a resumed part
                               // included; 0 = no limit. A file announced larger is not
                               // fetched, and a transfer ends where it passes the limit

    // Proxy: Kind::Http tunnels the control and data connections through an HTTP
    // proxy (CONNECT); Kind::Socks5 goes through a SOCKS 5 server; None is direct.
    ProxyConfig Proxy;
    bool TunnelAuthAuto = false;  // tunnel authentication: detect (true) or none

    // Events. Defaults: the shared handlers IcsFtpStateChange / IcsFtpProgress64.
    std::function<void(FtpState)> OnStateChange;
    std::function<void(int64_t count, bool& abortFlag)> OnProgress64;

    // True while a login with the current host, port, user and password holds.
    bool Connected() const { return connected_; }
    bool SameAccount(const std::string& host, const std::string& port, const std::string& user,
                     const std::string& password) const;

    // Connects and logs in (blocking). False on failure; ErrorText tells why.
    bool Login();
    // Retrieves remotePath (relative to the login folder; no folder change is sent) into
    // localFile. resumeAt > 0 restarts the transfer at that offset (REST) and appends to
    // the file; otherwise the file is created anew. Logs in first when needed. The
    // transfer stops at the size the server announced (SIZE), and fails (TooLarge) past
    // MaxFileBytes.
    bool Get(const std::string& remotePath, const QString& localFile, int64_t resumeAt);

    // Ends the transfer in progress (any time, from anywhere).
    void Abort();
    // Forgets the login; the next transfer opens a fresh connection.
    void Quit();

    // Last run.
    std::string ErrorText;
    int CurlCode = 0;
    int64_t ByteCount = 0;     // bytes received by the last Get (without the resumed part)
    bool TooLarge = false;     // the last Get failed because the file passed MaxFileBytes

private:
    bool run(const std::string& remotePath, const QString* localFile, int64_t resumeAt);
    bool connected_ = false;
    bool freshConnect_ = false;
    std::string loginKey_;
    CurlJob* job_ = nullptr;
    bool abortRequested_ = false;
};

// The pool: at most one client (index 0), created on first use. Owns its entries.
extern std::vector<FtpClient*> FtpClients;
// The pooled client, created and added when the pool is empty.
FtpClient& PooledFtpClient();
// Empties the pool from the last entry to the first: remove, abort, free.
void FreeFtpClients();

// Passive mode of FTP transfers, shared with the FTP upload; a failed FTP download
// inverts it so the next transfer tries the other mode.
extern bool FtpPassive;

// Proxy of an FTP client from the settings: isproxy 0 direct, 1 HTTP tunnel (tunnel
// authentication none when proxyuser is blank, else detected), 2 or 3 SOCKS 5; other
// values leave the client's proxy as it was. Without useProxy the client goes direct.
void SetFtpProxy(FtpClient& client, bool useProxy);

}  // namespace mk
