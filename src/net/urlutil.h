#pragma once
// URL, encoding, reply-header, file-type, download-link, cookie and small file helpers.
//
// Text model: addresses, names and header texts are byte text in the system code page
// (GBK) unless a parameter is wide (QString). Scans for "/", "\", ":" and "." step over
// GBK double-byte characters, so a trail byte never counts as a separator. Hexadecimal
// digits written by the encoders are upper case (%2F). Letter case is folded for the
// ASCII letters only.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <string>
#include <string_view>

namespace mk {

// ---- URL parts -------------------------------------------------------------------------

// True when the text starts with a scheme: "^[a-zA-Z0-9]+:\/\/".
bool HasUrlScheme(std::string_view url);
// True for a local path: "^[a-zA-Z]:(/|\\)[^/\\]?" (e.g. C:/dir or C:\dir).
bool IsLocalPath(std::string_view url);
// True for the schemes that links and relocations taken from fetched pages may be
// followed to: http://, https:// and ftp:// (ignoring case).
bool IsFollowableUrl(std::string_view url);

// Scheme and host, no trailing slash ("http://h" for "h/a/b"; "http://" is put in front
// of an address without a scheme). A local path gives its drive ("C:"). Empty when the
// address has no host. The host ends at the first "/", "?" or "#".
std::string UrlSiteRoot(std::string_view url);
// The address up to and including the last "/" of its path ("http://h/a/" for
// "http://h/a/b.htm"); an address without a path gives scheme + host + "/"; a local path
// is normalised first. "/" inside the query or fragment does not count. Empty when the
// address holds no "/".
std::string UrlBaseFolder(std::string_view url);
// The text after the first "?", every "&amp;" (any case) made "&"; empty without "?".
std::string UrlQueryPart(std::string_view url);
// The query of the address as form data: one "name=value" line per non-empty item, both
// trimmed and form-encoded, each line ended by CR LF. An item without "=" gives "item=".
// Empty when the query is blank.
std::string QueryToFormData(std::string_view url);

// Completes a link found on the page at pageUrl: links with a scheme and local paths stay;
// "//host/x" gets the page's scheme; "?q" and "#frag" refer to the page itself; "/x" is
// taken from the site root; anything else from the base folder. The last two pass through CleanUrlPath. Empty when the link is blank or
// the page has no site root (and the link needs one).
std::string CompleteLink(std::string_view pageUrl, std::string_view link);

// File part of an address: the query removed, "/" made "\", the text after the last "\"
// or ":"; reduced to a safe base name (SafeFileName). Empty for a blank address.
std::string UrlFileName(std::string_view url);
// Extension (dot included, lower case) of the address's file part, the query removed;
// empty for a blank address or a file part without ".".
std::string UrlFileExt(std::string_view url);
// The trimmed name up to (not including) its last "."; the whole trimmed name when it has
// none; empty for a blank name.
std::string FileNameNoExt(std::string_view name);
// Extension of a file name (from the last "." after the last "\", "/" or ":"), dot
// included, case kept; empty when none.
std::string FileExtOf(std::string_view name);
// Cuts a "?..." and then a "#..." tail off the name's extension: a.jpg?x=1 -> a.jpg.
std::string StripExtQuery(std::string_view name);

// Character references decoded (DecodeHtmlEntities), "\/" and "/\" made "/", every "\"
// before the first "?" made "/", and a leading "file://localhost" cut off (17 characters)
// so file://localhost/C:/x becomes C:/x.
std::string NormalizeUrl(std::string_view url);
// Resolves "/./" and "/../" segments of the path (the query is left alone; "\" becomes
// "/" outside the query). A segment such as "/.htaccess" ends the cleaning.
std::string CleanUrlPath(std::string_view url);
// Percent-encodes an address by parts. Host and path: left alone when they already hold a
// percent escape or "+", else UrlEncodeValue of their UTF-8 form. Query items: left alone
// when they already hold an escape or "+", else encoded from UTF-8 (mode 1) or from the
// GBK bytes (any other mode). Empty query items are dropped. mode is the collection rule's
// charset (1 = UTF-8).
std::string EncodeUrl(std::string_view url, int mode);

// ---- Encoding helpers ------------------------------------------------------------------

// "%" + two hex digits becomes that byte; "+" becomes a blank; anything else is copied.
std::string UrlDecode(std::string_view text);
// Every byte other than a letter, a digit or one of ! # $ ' ( ) * , - . / : = ? @ _ becomes
// "%XX".
std::string UrlEncodeValue(std::string_view text);
// UrlDecode, then each of " * / : < > ? \ | becomes "%XX"; other bytes stay.
std::string UrlEncodePath(std::string_view text);
// An FTP path for a curl address: every byte other than a letter, digit, "-", ".", "_", "~"
// or "/" as "%XX", so curl sends the remote path exactly as given (no "%" or ";type=" in
// it is ever interpreted).
std::string EncodeRemotePath(std::string_view path);
// Form encoding: letters, digits and ! $ ' ( ) * - . @ _ stay, a blank becomes "+", every
// other byte "%XX" (lower-case hex digits with lowerHex, as the posting forms send them).
std::string FormEncode(std::string_view text, bool lowerHex = false);
// Form decoding: "+" to blank, "%XX" to its byte.
std::string FormDecode(std::string_view text);

// ---- Reply headers and file types -------------------------------------------------------

// The "filename" of a Content-Disposition header inside a header text (double-quoted,
// single-quoted or bare form, blanks allowed around "="), lower case, reduced to a safe
// base name. Empty when none.
std::string DispositionFileName(std::string_view headers);
// The extension (".jpg") for the Content-Type inside a header text, from the built-in
// MIME table; empty when there is none or the type is unknown.
std::string ContentTypeExt(std::string_view headers);
// Extension for a MIME type itself ("image/jpeg" -> ".jpg"); exact lower-case match.
std::string MimeTypeExt(std::string_view mimeType);
// The extension that the first bytes of a file show (".jpg", ".png", ".zip", ...); empty
// when no signature matches.
std::string MagicFileExt(std::string_view firstBytes);

// ---- Safe file names -------------------------------------------------------------------

// Reduces a name taken from a server or a link to a safe base name: the text after the
// last "/" or "\", control characters removed, trimmed; "." and ".." (and an empty rest)
// give empty.
std::string SafeFileName(std::string_view name);
QString SafeFileNameW(QStringView name);
// Longest file name, in bytes as written to the file system (UTF-8), a folder takes.
constexpr int kMaxFileNameBytes = 255;
// A safe name (system code page) that fits the file system with `reserve` bytes to spare
// (room for a temporary suffix): a longer one keeps its head, then "~" and eight hex
// digits of a hash of the whole name, then its extension (when that is at most 16 bytes),
// so two long names that differ only at their ends stay apart. A percent escape or a
// character is never cut in two. Names that fit come back unchanged.
std::string FitFileName(const std::string& name, int reserve = 0);
// folder + "/" + name when SafeFileNameW(name) equals name and the resolved path stays
// inside the folder; empty otherwise.
QString PathInFolder(const QString& folder, const QString& name);

// ---- FTP and download-manager addresses ------------------------------------------------

struct FtpUrlParts {
    QString user;      // "anonymous" when the address holds none
    QString password;  // a fixed e-mail-shaped default when the address holds none
    QString host;      // empty when the address has no "/" after the host
    QString port;      // "21" by default
    QString path;      // everything after the first "/" after the host (no leading "/")
};
// Splits "ftp://user:pass@host:port/path". User information without ":" leaves the host
// empty. Only an "@" before the first "/" after the host counts.
FtpUrlParts SplitFtpUrl(QStringView url);
extern const char* const kFtpDefaultPassword;

// thunder:// (Base64 of "AA" + url + "ZZ"), flashget:// (Base64 of "[FLASHGET]" + url +
// "[FLASHGET]") and qqdl:// (Base64 of url) links decoded to the address they carry;
// empty when the wrapping is wrong; any other text is returned unchanged.
std::string DecodeDownloaderLink(std::string_view link);

// ---- Cookies and browser ---------------------------------------------------------------

// Cookies of the embedded browser's jar for an address, HTTP-only cookies included, as
// "name=value; name2=value2". Returns false (the jar is always there); true would tell the
// caller to fall back to GetUrlCookies.
bool GetUrlCookiesEx(std::string_view url, std::string& cookies);
// The jar's cookies for an address without the HTTP-only ones.
std::string GetUrlCookies(std::string_view url);
// Version text of the embedded browser (set once by the application); empty when unset.
std::string GetIEVersion();
void SetBrowserVersion(const std::string& version);

// ---- Files -----------------------------------------------------------------------------

// Copies a whole file; false when the source is missing, empty or the copy fails.
bool CopyFileByStream(const QString& source, const QString& target);
// Deletes the files of the mask's folder whose names match the mask's name part ("*" and
// "?" wildcards, compared exactly otherwise); folders are never touched and the current
// folder never changes. Returns the number deleted.
int DeleteFilesByMask(const QString& mask);
// Size of the file, -1 when there is none.
int64_t FileSizeOf(const QString& path);
// Sort order of two lines by the position of "\"file\"" in them: the line with the larger
// position sorts first (negative result: a before b).
int CompareFileFieldPos(QStringView a, QStringView b);

}  // namespace mk
