#pragma once
// A local HTTPS update server for the updater tests: a throwaway authority trusted
// through the extra authority file, an Ed25519 key pair whose public half the programs
// use through MK_TEST_UPDATE_KEY, a temporary program folder whose settings file points
// at the server, and helpers that serve signed info files, signed lists and files.
#include "fixtures/env_guard.h"
#include "fixtures/http_server.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tls_certs.h"

#include "common/log_sink.h"
#include "net/http.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "updater/upd_http.h"
#include "updater/update_pace.h"
#include "updater/update_run.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace mktest {

inline std::string Sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

inline bool WriteBytes(const QString& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

inline std::string ReadBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// The work log of MK as the tests see it.
struct LogRecorder : mk::LogSink {
    QStringList lines;
    std::vector<uint32_t> colours;
    void AppendLog(mk::LogView, const QString& text, uint32_t bgr) override {
        lines << text;
        colours.push_back(bgr);
    }
    void AppendBlankLine(mk::LogView) override {}
    void ClearViews(const QString&) override {}
};

// One entry of a test archive: a regular file, a folder, a symbolic link (AE_IFLNK with
// link), a hard link (AE_IFREG with link), a device or a fifo.
struct ArchiveItem {
    ArchiveItem(std::string p, std::string b, int t = AE_IFREG, std::string link = {})
        : path(std::move(p)), bytes(std::move(b)), type(t), linkTarget(std::move(link)) {}
    std::string path;
    std::string bytes;
    int type;
    std::string linkTarget;
};

// An archive made with libarchive: "zip", "7z" or "tar".
inline std::string MakeArchive(const std::string& format, const std::vector<ArchiveItem>& items) {
    archive* a = archive_write_new();
    if (format == "zip")
        archive_write_set_format_zip(a);
    else if (format == "7z")
        archive_write_set_format_7zip(a);
    else
        archive_write_set_format_pax_restricted(a);
    std::vector<char> buf(1 << 20);
    size_t used = 0;
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    for (const ArchiveItem& it : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, it.path.c_str());
        archive_entry_set_filetype(e, it.type);
        archive_entry_set_perm(e, 0644);
        const bool hardLink = it.type == AE_IFREG && !it.linkTarget.empty();
        if (it.type == AE_IFLNK) archive_entry_set_symlink(e, it.linkTarget.c_str());
        if (hardLink) archive_entry_set_hardlink(e, it.linkTarget.c_str());
        const bool withData = it.type == AE_IFREG && !hardLink;
        archive_entry_set_size(e, withData ? la_int64_t(it.bytes.size()) : 0);
        archive_write_header(a, e);
        if (withData) archive_write_data(a, it.bytes.data(), it.bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

// A RAR 4 archive with stored (uncompressed) entries, written byte by byte: libarchive
// reads RAR but cannot write it. Paths use "/" (the archive says it was made on Unix).
inline std::string MakeRar4Stored(const std::vector<std::pair<std::string, std::string>>& files) {
    auto le = [](std::string& out, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    auto crc32 = [](const std::string& data) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : data) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // A block: its CRC (low 16 bits of the CRC-32 of everything after the CRC field).
    auto block = [&](const std::string& afterCrc) {
        std::string out;
        le(out, crc32(afterCrc) & 0xFFFF, 2);
        return out + afterCrc;
    };
    std::string rar = std::string("Rar!\x1a\x07\x00", 7);
    std::string main;
    main += char(0x73);
    le(main, 0, 2);       // flags
    le(main, 13, 2);      // header size
    le(main, 0, 6);       // reserved
    rar += block(main);
    for (const auto& [name, data] : files) {
        std::string h;
        h += char(0x74);
        le(h, 0x8000, 2);                 // long block: the data follows the header
        le(h, 32 + name.size(), 2);       // header size
        le(h, data.size(), 4);            // packed size
        le(h, data.size(), 4);            // unpacked size
        h += char(3);                     // made on Unix
        le(h, crc32(data), 4);
        le(h, 0x5A210000, 4);             // DOS time
        h += char(20);                    // version needed
        h += char(0x30);                  // stored
        le(h, name.size(), 2);
        le(h, 0100644, 4);                // attributes: a regular file
        h += name;
        rar += block(h) + data;
    }
    rar += std::string("\xc4\x3d\x7b\x00\x40\x07\x00", 7);  // end of archive
    return rar;
}

// The bytes as one gzip member (libarchive's raw format through its gzip filter).
inline std::string GzipMember(const std::string& bytes) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_raw(a);
    archive_write_set_bytes_in_last_block(a, 1);
    std::vector<char> buf(bytes.size() / 64 + (1 << 16));
    size_t used = 0;
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "data");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

// One ustar header block, written byte by byte: the mode field is written as given, so
// it may carry the file-type bits that libarchive's writer leaves out (mode 0100644 on a
// hard link, typeflag '1', as some writers do).
inline std::string TarHeader(const std::string& name, char typeflag, unsigned mode, uint64_t size,
                             const std::string& link = {}) {
    std::string header(512, '\0');
    const auto put = [&](size_t at, const std::string& text) { header.replace(at, text.size(), text); };
    const auto octal = [](uint64_t v, int digits) {
        char b[32];
        std::snprintf(b, sizeof b, "%0*llo", digits, static_cast<unsigned long long>(v));
        return std::string(b);
    };
    put(0, name);
    put(100, octal(mode, 7));
    put(108, octal(0, 7));
    put(116, octal(0, 7));
    put(124, octal(size, 11));
    put(136, octal(0, 11));
    put(148, "        ");
    header[156] = typeflag;
    put(157, link);
    put(257, "ustar");
    put(263, "00");
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    put(148, octal(sum, 6));
    header[154] = '\0';
    return header;
}

// Raw tar entries: each a header (TarHeader) with its bytes, padded to whole blocks.
// MakeRawTar adds the end of the archive.
struct RawTarEntry {
    std::string name;
    char typeflag;
    unsigned mode;
    std::string bytes;
    std::string link;
};
inline std::string RawTarEntries(const std::vector<RawTarEntry>& entries) {
    std::string tar;
    for (const RawTarEntry& e : entries) {
        tar += TarHeader(e.name, e.typeflag, e.mode, e.bytes.size(), e.link) + e.bytes;
        tar.append((512 - e.bytes.size() % 512) % 512, '\0');
    }
    return tar;
}
inline std::string MakeRawTar(const std::vector<RawTarEntry>& entries) {
    return RawTarEntries(entries) + std::string(1024, '\0');
}

// A ZIP archive of stored entries, written byte by byte, so the entry names go in as the
// bytes given: utf8Flag sets bit 11 of the general-purpose flags (the name is UTF-8);
// without it the name is in whatever code page the writer used, as Chinese Windows
// writes GBK names.
struct ZipEntry {
    std::string name;
    std::string bytes;
    bool utf8Flag = false;
};
inline std::string MakeZip(const std::vector<ZipEntry>& entries) {
    const auto le = [](std::string& out, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    std::string zip, central;
    for (const ZipEntry& e : entries) {
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), uInt(e.bytes.size())));
        const uint32_t offset = uint32_t(zip.size());
        const unsigned flags = e.utf8Flag ? 0x800 : 0;
        std::string local;
        le(local, 0x04034b50, 4);
        le(local, 20, 2);  // version needed
        le(local, flags, 2);
        le(local, 0, 2);  // stored
        le(local, 0, 2);  // DOS time
        le(local, 0x5A21, 2);  // DOS date
        le(local, crc, 4);
        le(local, e.bytes.size(), 4);
        le(local, e.bytes.size(), 4);
        le(local, e.name.size(), 2);
        le(local, 0, 2);  // no extra field
        zip += local + e.name + e.bytes;
        std::string c;
        le(c, 0x02014b50, 4);
        le(c, 20, 2);  // made by: MS-DOS (FAT), as on Windows
        le(c, 20, 2);
        le(c, flags, 2);
        le(c, 0, 2);
        le(c, 0, 2);
        le(c, 0x5A21, 2);
        le(c, crc, 4);
        le(c, e.bytes.size(), 4);
        le(c, e.bytes.size(), 4);
        le(c, e.name.size(), 2);
        le(c, 0, 2);  // extra
        le(c, 0, 2);  // comment
        le(c, 0, 2);  // disk
        le(c, 0, 2);  // internal attributes
        le(c, 0x20, 4);  // external attributes: an archive-bit file
        le(c, offset, 4);
        central += c + e.name;
    }
    const uint32_t centralAt = uint32_t(zip.size());
    zip += central;
    le(zip, 0x06054b50, 4);
    le(zip, 0, 2);
    le(zip, 0, 2);
    le(zip, entries.size(), 2);
    le(zip, entries.size(), 2);
    le(zip, central.size(), 4);
    le(zip, centralAt, 4);
    le(zip, 0, 2);
    return zip;
}

// A gzip-compressed tar holding one file of mib MiB of zeros (a multiple of 16), made in
// a moment and a few MiB small however large the file: gzip members one after another
// form one stream, so the tar header is followed by one compressed 16 MiB block of
// zeros, repeated. before: entries put first (RawTarEntries).
inline std::string ZerosTarGz(const std::string& name, int mib, const std::string& before = {}) {
    const uint64_t size = uint64_t(mib) << 20;
    std::string tgz = GzipMember(before + TarHeader(name, '0', 0644, size));
    const std::string block = GzipMember(std::string(16 << 20, '\0'));
    for (int i = 0; i < mib / 16; ++i) tgz += block;
    return tgz + GzipMember(std::string(1024, '\0'));  // the end of the archive
}

class SigningKey {
public:
    SigningKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(key_); }
    std::string publicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key_);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, size_t(n));
        BIO_free(bio);
        return pem;
    }
    // Base64 of the 64 signature bytes.
    std::string sign(const std::string& bytes) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char*>(sig), int(len)).toBase64().toStdString();
    }

private:
    EVP_PKEY* key_ = nullptr;
};

class UpdateSite {
public:
    UpdateSite()
        : server(ca.issue({"localhost"}, {"127.0.0.1"})),
          keyFile(keys.file("update_key.pem")),
          caFile(keys.file("ca.pem")),
          env({{"MK_TEST_UPDATE_KEY", keyFile.toStdString()}, {"MK_TEST_EXTRA_CA", caFile.toStdString()}}) {
        WriteBytes(keyFile, key.publicPem());
        ca.writeCert(caFile.toStdString());
        mk::SetExtraCaFile(caFile.toStdString());
        mk::SetProgramFolder(folder.path());
        mk::IniFile(ini()).WriteString("update", "server", QString::fromStdString(server.url("/u/")));
        ResetUpdaterState();
    }
    ~UpdateSite() {
        server.stop();
        mk::SetProgramFolder(QString());
        mk::SetExtraCaFile("");
        mk::WatchMainProgram(0);
        ResetUpdaterState();
    }

    static void ResetUpdaterState() {
        mk::UpdMode = 2;
        mk::UpdPid = 0;
        mk::UpdMainPath.clear();
        mk::UpdMainParams.clear();
        mk::UpdEdition.clear();
        mk::UpdCancelled = false;
        mk::UpdTimedOut = false;
        mk::UpdWatchdog = 0;
        mk::UpdWatchdogLimit = 120;
        mk::UpdatePaceLimits = mk::kShippedUpdatePace;
    }

    QString ini() const { return folder.file("Morvelkin.ini"); }
    QString path(const QString& rel) const { return folder.file(rel); }

    // The edition's list (signed unless told otherwise).
    void serveList(const std::string& xml, bool signedOk = true, const std::string& edition = "std") {
        server.route("/u/" + edition + "list.xml").body(xml);
        server.route("/u/" + edition + "list.xml.sig").body(key.sign(signedOk ? xml : xml + " "));
    }
    // The edition's info file with its signature (over other bytes unless signedOk).
    void serveInfo(const std::string& text, bool signedOk = true, const std::string& edition = "std") {
        server.route("/u/" + edition + "info.txt").body(text);
        server.route("/u/" + edition + "info.txt.sig").body(key.sign(signedOk ? text : text + " "));
    }
    // A file on the server; returns its address.
    std::string serveFile(const std::string& name, const std::string& bytes) {
        server.route("/f/" + name).header("Content-Type", "application/octet-stream").body(bytes);
        return server.url("/f/" + name);
    }

    TestCa ca;
    HttpServer server;
    SigningKey key;
    TempDir keys;
    TempDir folder;
    QString keyFile;
    QString caFile;
    EnvGuard env;
};

// A reply that drips: one byte every intervalMs (the body repeated up to `bytes`; 30 s
// of dripping by default), so that neither an inactivity limit nor a watchdog ever sees it fall silent.
inline HttpRoute& Drip(HttpRoute& route, const std::string& body, size_t bytes = 600, int intervalMs = 50) {
    std::string dripped;
    while (dripped.size() < bytes) dripped += body.empty() ? std::string("x") : body;
    return route.body(dripped.substr(0, bytes)).trickle(1, intervalMs);
}

// The shipped update bounds with every span `times` shorter (at 20 a minute is 3 s), for
// tests against servers whose pauses are scaled the same way.
inline mk::UpdatePace ScaledShippedPace(int times) {
    mk::UpdatePace pace = mk::kShippedUpdatePace;
    pace.textSecs /= times;
    pace.floorSpanSecs /= times;
    pace.connectSecs /= times;
    return pace;
}

// One file entry of a list.
inline std::string FileEntry(const std::string& url, const std::string& bytes, const std::string& attrs) {
    return "<file size=\"" + std::to_string(bytes.size()) + "\" sha256=\"" + Sha256Hex(bytes) + "\" " + attrs + ">" +
           url + "</file>";
}

inline std::string ListXml(const std::string& releases) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<main>" + releases + "</main>\n";
}

// A route whose first request is answered only once the test lets it (it is recorded at
// once, the reply waits); later requests are answered at once. Released at the latest
// when it goes out of scope.
class HeldReply {
public:
    HeldReply() : released_(promise_.get_future().share()) {}
    ~HeldReply() { Release(); }
    void Release() {
        if (!done_) promise_.set_value();
        done_ = true;
    }
    std::function<void(const RecordedRequest&, HttpRoute&)> Handler() {
        return [f = released_, first = std::make_shared<std::atomic<bool>>(true)](const RecordedRequest&, HttpRoute&) {
            if (first->exchange(false)) f.wait();
        };
    }

private:
    std::promise<void> promise_;
    std::shared_future<void> released_;
    bool done_ = false;
};

// Runs fn once, from the event loop, as soon as ready() holds: also while a request
// waits (the request's own loop keeps the transfer moving, a nested wait would not).
inline void OnceReady(QObject* context, std::function<bool()> ready, std::function<void()> fn) {
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, ready = std::move(ready), fn = std::move(fn)] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        fn();
    });
    timer->start(10);
}

}  // namespace mktest
