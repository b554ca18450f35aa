/*
 * Sends a POST over one libcurl handle and follows redirects by hand, so that each hop is checked
 * before the body travels again. Each hop is one transfer: its reply is gathered under a size
 * limit, then the status and the redirect address decide between returning, throwing and another
 * request. The cookie share gives several handles one cookie store, guarded by its own mutex. It
 * must exist before the handles attached to it and be destroyed after them.
 */
#include "cloud/cloud_http.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace torvik::cloud {

namespace {

// libcurl's global set-up, once per process before the first handle.
void GlobalInit() {
  // The outcome of the single attempt is kept, so after a failure each later call throws as well,
  // without trying again.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  if (!done) throw std::runtime_error("curl_global_init failed");
}

constexpr std::size_t kMaxReply = 16 * 1024 * 1024;

// The reply's body, never more than kMaxReply: libcurl checks the size only when the reply announces
// it, and a cloud that sends chunks without end would otherwise fill the memory.
struct ReplyBody {
  std::string text;
  bool tooLarge = false;
};

size_t Collect(char* data, size_t size, size_t count, void* out) {
  auto& body = *static_cast<ReplyBody*>(out);
  const size_t n = size * count;
  // Compares with the room left, which cannot wrap because text never grows past kMaxReply. With
  // 16,777,000 bytes held 216 are left: a piece of 216 is appended, one of 217 ends the transfer.
  if (n > kMaxReply - body.text.size()) {
    body.tooLarge = true;
    return 0;  // ends the transfer
  }
  body.text.append(data, n);
  return n;
}

// What an address is made of, as libcurl reads it.
struct Address {
  std::string scheme, host, port, path;
  // Scheme, host and port: where a request goes.
  bool SameOrigin(const Address& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
  std::string Shown() const { return scheme + "://" + host + ":" + port + path; }
};

std::optional<Address> ParseAddress(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK) return std::string();
    std::string out = text;
    curl_free(text);
    return out;
  };
  Address a{part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0), part(CURLUPART_PORT, CURLU_DEFAULT_PORT),
            part(CURLUPART_PATH, 0)};
  for (auto& c : a.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

CookieJar::CookieJar() {
  GlobalInit();
  share_ = curl_share_init();
  if (!share_) throw std::runtime_error("curl_share_init failed");
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieJar::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieJar::Unlock);
  // The lock callbacks get this pointer back as `self`, so the jar must stay at one address while
  // the share lives.
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
}

// libcurl refuses to free a share that a handle still uses, so the clients made from this jar must
// be gone first.
CookieJar::~CookieJar() {
  curl_share_cleanup(share_);
}

void CookieJar::Lock(void*, int, int, void* self) {
  static_cast<CookieJar*>(self)->mu_.lock();
}
void CookieJar::Unlock(void*, int, void* self) {
  static_cast<CookieJar*>(self)->mu_.unlock();
}

CloudHttpClient::CloudHttpClient(const CookieJar& jar, CloudHttpOptions options) : options_(options) {
  GlobalInit();
  curl_ = curl_easy_init();
  if (!curl_) throw std::runtime_error("curl_easy_init failed");
  curl_easy_setopt(curl_, CURLOPT_SHARE, jar.Share());
  curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
  // Redirects are followed by Post, which decides where the body may go.
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);  // timeouts must not use signals in a threaded server
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
  // Counts for one transfer, not for a whole Post: with 30 seconds and ten redirects, eleven
  // transfers could take up to 330 seconds.
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, options_.totalTimeoutSeconds);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Collect);
}

CloudHttpClient::~CloudHttpClient() {
  curl_easy_cleanup(curl_);
}

std::string CloudHttpClient::Post(const std::string& url, const std::string& body,
                                  const std::string& contentType) {
  // Held over all hops and while onRedirect runs, so that callback must not call Post on the same
  // client.
  std::lock_guard lock(mu_);
  const std::string header = "Content-Type: " + contentType;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, header.c_str()), &curl_slist_free_all);
  std::string target = url;
  bool withBody = true;
  for (int redirects = 0;; ++redirects) {
    ReplyBody reply;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl_, CURLOPT_URL, target.c_str());
    if (withBody) {
      curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers.get());
      // libcurl keeps only the pointer, which is enough as `body` outlives the transfer. The
      // explicit size lets a body contain zero bytes.
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
      curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
      // Switches the handle back from the POST of an earlier hop, which it would otherwise
      // remember.
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReply));
    const CURLcode rc = curl_easy_perform(curl_);
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    const char* location = nullptr;
    // With following off, libcurl gives the address it would have gone to, already made absolute:
    // "/same" comes back with scheme and host. The handle owns the text, hence the copy.
    curl_easy_getinfo(curl_, CURLINFO_REDIRECT_URL, &location);
    const std::string next = location ? location : "";
    // The header list and the error buffer are local, so the handle lets go of them before any
    // throw or return below.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    // Tested before rc in general: when Collect refuses a piece libcurl reports a write error,
    // which would hide the reason.
    if (reply.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
      throw std::runtime_error("reply larger than " + std::to_string(kMaxReply >> 20) + " MB");
    if (rc != CURLE_OK) throw std::runtime_error(*error ? error : curl_easy_strerror(rc));
    // A redirect status without a target also ends here and, being below 400, hands back its body.
    if (!IsRedirect(status) || next.empty()) {
      if (status >= 400) throw std::runtime_error("HTTP " + std::to_string(status));
      return std::move(reply.text);
    }

    // Reached with redirects at 10 only by the eleventh reply, so ten redirects are followed and
    // the next one throws.
    if (redirects == kMaxRedirects) throw std::runtime_error("too many redirects");
    const auto from = ParseAddress(target);
    const auto to = ParseAddress(next);
    if (!from || !to || (to->scheme != "http" && to->scheme != "https"))
      throw std::runtime_error("redirect to an address that is not http or https refused");
    // Once dropped, the body never returns: a 302 followed by a 307 stays a GET.
    const bool keepsBody = withBody && (status == 307 || status == 308);
    if (keepsBody && !to->SameOrigin(*from))
      throw std::runtime_error("redirect of a request with its body to " + to->Shown() + " refused");
    // Comes after every refusal, so only redirects about to be requested are reported.
    if (options_.onRedirect) options_.onRedirect(from->Shown(), to->Shown());
    target = next;
    withBody = keepsBody;
  }
}

}  // namespace torvik::cloud
