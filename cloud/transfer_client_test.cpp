// The relay client against a WebSocket echo server on a loopback port.

#include "cloud/transfer_client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace torvik::cloud {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// A certificate for `host` signed by its own key, as PEM texts.
struct TestCertificate {
  std::string certificate, key;
};

// Makes a throwaway P-256 key and a certificate that serves as its own issuer, so putting this one
// certificate in a trust file is enough to trust it. The steps run in order: key and fields first,
// signature last, then both are written out as PEM.
TestCertificate SelfSigned(const std::string& host) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), &X509_free);
  // X.509 versions are stored from zero, so 2 means version 3, the one that allows the extension
  // added below.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
  // Valid from an hour ago to an hour ahead, which tolerates a small clock difference and outlasts
  // a test run.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
  X509_set_pubkey(x.get(), key.get());
  // The name still belongs to the certificate: the entry added next changes the certificate
  // directly, and the pointer must not be freed.
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(x.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
  // For "localhost" this gives "DNS:localhost". It is a DNS entry only, so a client that asks for
  // an IP address finds no match even though it reaches the same server.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, ("DNS:" + host).c_str());
  X509_add_ext(x.get(), san, -1);
  // X509_add_ext stored a copy, so the original is still owned here.
  X509_EXTENSION_free(san);
  // The signature covers the fields set above; changing one of them after this call would
  // invalidate it.
  X509_sign(x.get(), key.get(), EVP_sha256());
  const auto pem = [](auto write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    write(bio.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO, so they are copied into the string before the BIO is freed on
    // return.
    return std::string(data, static_cast<std::size_t>(size));
  };
  return {pem([&](BIO* b) { PEM_write_bio_X509(b, x.get()); }), pem([&](BIO* b) {
            PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
          })};
}

// Accepts one WebSocket connection (over TLS when given a certificate) and sends every text frame
// back until the client closes.
class EchoServer {
 public:
  // Port 0 lets the system pick a free port, which Port() then reports. The acceptor is already
  // listening when the constructor returns, so a client may connect before the thread reaches
  // accept().
  explicit EchoServer(const TestCertificate* tls = nullptr)
      : acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    if (tls) {
      tls_.use_certificate_chain(asio::buffer(tls->certificate));
      tls_.use_private_key(asio::buffer(tls->key), ssl::context::pem);
    }
    // Captures whether TLS is wanted as a bool, not the pointer, which the thread therefore never
    // reads. The certificate and key were loaded into tls_ before the thread started.
    thread_ = std::thread([this, withTls = tls != nullptr] {
      try {
        if (withTls) {
          websocket::stream<ssl::stream<tcp::socket>> ws(acceptor_.accept(), tls_);
          // The TLS handshake has to finish before Echo reads the WebSocket upgrade request
          // through the encrypted stream.
          ws.next_layer().handshake(ssl::stream_base::server);
          Echo(ws);
        } else {
          websocket::stream<tcp::socket> ws(acceptor_.accept());
          Echo(ws);
        }
      } catch (const std::exception&) {
        // the client closed, or refused the certificate
      }
    });
  }
  // Waits for the connection to end. A test declares its server before its client, so the client
  // is destroyed first and its close ends the read in Echo. Without a connection, accept() would
  // keep this join waiting.
  ~EchoServer() { thread_.join(); }
  int Port() const { return acceptor_.local_endpoint().port(); }

 private:
  template <class Ws>
  static void Echo(Ws& ws) {
    ws.accept();
    for (;;) {
      // A new buffer for each message, because read() appends: a reused one would send earlier
      // messages back again.
      boost::beast::flat_buffer buffer;
      ws.read(buffer);
      ws.text(true);
      ws.write(buffer.data());
    }
  }

  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  ssl::context tls_{ssl::context::tls_server};
  std::thread thread_;
};

// What the events saw, with a way to wait for it.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> events;
  void Add(std::string e) {
    {
      std::lock_guard lock(mu);
      events.push_back(std::move(e));
    }
    cv.notify_all();
  }
  // The condition is checked under the lock before waiting, so events that came earlier count too.
  // Returns false if fewer than n have arrived after ten seconds.
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= n; });
  }
  std::vector<std::string> All() {
    std::lock_guard lock(mu);
    return events;
  }
};

TEST(TransferClient, EventsClearedOnARunningConnectionStopAtOnce) {
  EchoServer server;
  // Declared before the client, so it outlives the client's thread, whose events refer to it.
  Seen seen;
  TransferClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.SetEvents({[&] { seen.Add("connect"); },
                    [&](const std::string& text) { seen.Add("message " + text); },
                    [&] { seen.Add("disconnect"); }});
  client.SetActive(true);
  client.Send("one");
  // Waits for both the connect event and the first echo, so clearing the events below cannot cut
  // off either of them.
  ASSERT_TRUE(seen.WaitFor(2));

  client.SetEvents({});
  client.Send("two");
  client.SetActive(false);  // the echo of "two" comes before the close: it is read, and told to no one
  // The exact list matters: a late "message two" or a "disconnect" would make it longer and fail
  // the comparison.
  EXPECT_EQ(seen.All(), (std::vector<std::string>{"connect", "message one"}));
}

TEST(TransferClient, SecureRelayNeedsACertificateTheSystemTrustsForItsName) {
  const auto certificate = SelfSigned("localhost");
  testkit::TempDir dir;
  const auto trusted = (dir.Path() / "trusted.pem").string();
  // The temporary stream is destroyed at the end of this statement, so the file is complete before
  // a client reads it.
  std::ofstream(trusted) << certificate.certificate;
  struct Case {
    const char* what;
    const char* url;
    bool trust;  // the certificate is among those the system trusts
    bool connects;
  } cases[] = {
      {"trusted, its name", "wss://localhost", true, true},
      {"trusted, with a path and capitals", "WSS://localhost/relay", true, true},
      {"not trusted", "wss://localhost", false, false},
      {"trusted, another name", "wss://127.0.0.1", true, false},
  };
  // Each case needs a new server, since one accepts a single connection. For the untrusted case
  // the variable names none.pem, which is never created, so the test certificate is not found
  // there.
  for (const auto& c : cases) {
    // OpenSSL reads the system's trusted certificates from SSL_CERT_FILE when it is set.
    testkit::ScopedEnv certificates("SSL_CERT_FILE", c.trust ? trusted : (dir.Path() / "none.pem").string());
    EchoServer server(&certificate);
    Seen seen;
    TransferClient client;
    client.SetHost(c.url);
    client.SetPort(server.Port());
    // Connect and disconnect are left empty, so the message event alone adds to the list.
    client.SetEvents({{}, [&](const std::string& text) { seen.Add(text); }, {}});
    if (!c.connects) {
      // The refused client has still connected over TCP, so the server's handshake fails and its
      // thread ends, letting the join at the end of this case return.
      EXPECT_THROW(client.SetActive(true), std::runtime_error) << c.what;
      continue;
    }
    client.SetActive(true);
    client.Send("over TLS");
    EXPECT_TRUE(seen.WaitFor(1)) << c.what;
    EXPECT_EQ(seen.All(), std::vector<std::string>{"over TLS"}) << c.what;
    client.SetActive(false);
  }
}

TEST(TransferClient, PlainRelayByNameOrWsAddress) {
  // A bare host, a ws address and one with a trailing slash must all give an unencrypted
  // connection: this server has no certificate, so a TLS attempt would fail.
  for (const char* url : {"127.0.0.1", "ws://127.0.0.1", "ws://127.0.0.1/"}) {
    EchoServer server;
    Seen seen;
    TransferClient client;
    client.SetHost(url);
    client.SetPort(server.Port());
    client.SetEvents({{}, [&](const std::string& text) { seen.Add(text); }, {}});
    client.SetActive(true);
    client.Send("plain");
    EXPECT_TRUE(seen.WaitFor(1)) << url;
    client.SetActive(false);
  }
}

}  // namespace
}  // namespace torvik::cloud
