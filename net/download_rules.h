// portable
// The rules of the download manager that need no system: which sources are
// copied rather than fetched, how a URL is completed, the name a fetched file
// takes, the cabinet size the settings announce, the status line of a list and
// how a URL is shown in the log.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace download_rules {

// A UNC path (two leading backslashes and more): copied, not downloaded.
bool is_unc_source(std::wstring_view source);

// Backslashes become slashes; a text without an ftp://, http:// or https:// scheme
// (compared without case, and only when longer than six characters) gets
// "http://" in front.
std::wstring normalise_url(std::wstring_view source);

// An address of the web: an http://, https:// or ftp:// scheme (without case).
bool is_web_address(std::wstring_view text);

// The FTP transport serves "ftp://" addresses, the HTTP one every other.
bool is_ftp_url(std::wstring_view url);

// "Referer: <url>" for http:// and ftp:// addresses, empty for any other.
std::wstring referer_header(std::wstring_view url);

// The name a fetched file takes in the temporary folder: the last segment of the
// address, without its query or fragment. Empty when that names no plain file of
// its own (empty, "." or "..", a drive or stream colon, a device name, trailing
// dots or blanks, a wildcard or control character): joined to the folder, such
// a name would write elsewhere or not at all.
std::wstring target_name(std::wstring_view url);

// The name shown for a cabinet entry: the part after its last '/', else after its
// last '\'.
std::wstring entry_display_name(std::wstring_view entry);

// CabsSize "<high>;<low>": high * 2^32 + low, each a leading decimal number (too
// large ones saturate at 32 bits). Without the ';' the total is 0: no check.
uint64_t parse_cabs_size(std::wstring_view text);
// The cabinets fit when the drive's free space is greater than their total; a
// total of 0 asks nothing.
bool cabinets_fit(uint64_t free_kb, uint64_t total);
// "C:" for "C:\x\y", "\\server\share" for a UNC path, empty otherwise.
std::wstring drive_of(std::wstring_view path);

// The status line while entry `index` (0-based) of `count` is fetched: text 1613
// with the name alone, or, for a list of several, text 1671 with the name, the
// 1-based position and the count (positional placeholders).
struct StatusLine {
  unsigned text_id;
  std::vector<std::wstring> args;
  bool positional;
};
StatusLine status_line(std::wstring_view name, size_t index, size_t count);

// The address as the log may show it: a password in its user information
// ("scheme://user:secret@host") becomes "***".
std::wstring url_for_log(std::wstring_view url);

// WinInet.dll's file version (four parts) is older than 4.70.0.1300.
bool wininet_too_old(const uint32_t version[4]);

// A transfer is complete when its size was known and every byte arrived, or, for
// a resource that announced no size (FTP without a listing), when the transfer
// was not cut short by a failed read.
bool transfer_complete(int64_t announced, uint64_t written, bool read_failed);

}  // namespace download_rules
