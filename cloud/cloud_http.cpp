#include "cloud/cloud_http.h"

#include <curl/curl.h>

#include <stdexcept>

namespace torvik::cloud {

namespace {

// libcurl's global set-up, once per process before the first handle.
void GlobalInit() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  if (!done) throw std::runtime_error("curl_global_init failed");
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

constexpr std::size_t kMaxReply = 16 * 1024 * 1024;

}  // namespace

CookieJar::CookieJar() {
  GlobalInit();
  share_ = curl_share_init();
  if (!share_) throw std::runtime_error("curl_share_init failed");
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieJar::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieJar::Unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
}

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
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);  // timeouts must not use signals in a threaded server
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, options_.totalTimeoutSeconds);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Collect);
}

CloudHttpClient::~CloudHttpClient() {
  curl_easy_cleanup(curl_);
}

std::string CloudHttpClient::Post(const std::string& url, const std::string& body,
                                  const std::string& contentType) {
  std::lock_guard lock(mu_);
  std::string reply;
  char error[CURL_ERROR_SIZE] = {};
  const std::string header = "Content-Type: " + contentType;
  curl_slist* headers = curl_slist_append(nullptr, header.c_str());
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReply));
  const CURLcode rc = curl_easy_perform(curl_);
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) throw std::runtime_error(*error ? error : curl_easy_strerror(rc));
  if (status >= 400) throw std::runtime_error("HTTP " + std::to_string(status));
  return reply;
}

}  // namespace torvik::cloud
