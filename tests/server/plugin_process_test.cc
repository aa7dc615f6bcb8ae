// The plugin process as the host meets it: the refusal to run by hand, the
// protocol negotiation, the handshake line, mutual TLS, the health service
// and the ways the process ends.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grpcpp/generic/generic_stub.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "framework/server/certificate.h"
#include "framework/server/handshake.h"
#include "plugin_client.h"

namespace zelttest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A scratch directory that lives exactly as long as the object. A test that hands it to a plugin
// declares it before the plugin, so that C++ destroys the plugin first and the directory is
// removed only when nothing serves from it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the unique suffix over the six X characters in place, so it needs a writable
    // buffer of our own and not a literal.
    std::string pattern = ::testing::TempDir() + "h3-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The common starting point: TLS on, the magic cookie sent, versions "5,6" offered. A test changes
// just the option it is about, so a failure points at that option.
PluginOptions Toy() {
  PluginOptions options;
  options.binary = TOY_PROVIDER_BINARY;
  return options;
}

// The deadline turns a plugin that never answers into a failed status after ten seconds. The
// refusal checks rely on that as well: they need an error back, not a hang.
grpc::Status GetSchema(tfplugin5::Provider::Stub& stub, tfplugin5::GetProviderSchema::Response* response) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  return stub.GetSchema(&context, {}, response);
}

// The health service's status for "plugin", or "" when the call fails.
std::string HealthOf(const std::shared_ptr<grpc::Channel>& channel) {
  // Speaks the health protocol through a generic stub and hand-made bytes, so the test needs no
  // generated health classes. The call is asynchronous underneath; the queue below makes it
  // synchronous.
  grpc::GenericStub stub(channel);
  grpc::CompletionQueue queue;
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  // 0x0a is the protobuf tag of field 1 with a length-delimited value, and 0x06 is the length of
  // "plugin". Another service name would need another length byte.
  const std::string request = std::string("\x0a\x06", 2) + "plugin";  // HealthCheckRequest{service}
  grpc::Slice slice(request);
  grpc::ByteBuffer request_buffer(&slice, 1);
  auto call = stub.PrepareUnaryCall(&context, "/grpc.health.v1.Health/Check", request_buffer, &queue);
  call->StartCall();
  grpc::ByteBuffer response_buffer;
  grpc::Status status;
  // Finish only asks for the result. The buffer and the status are filled in once Next hands the
  // tag back, so neither may be read before that. With a single operation on the queue, the tag's
  // value does not matter.
  call->Finish(&response_buffer, &status, reinterpret_cast<void*>(1));
  void* tag;
  bool ok;
  queue.Next(&tag, &ok);
  if (!status.ok()) return "";
  std::vector<grpc::Slice> slices;
  response_buffer.Dump(&slices);
  std::string bytes;
  for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  // The two bytes are field 1 as a varint holding 1. A reply with any other content, an empty one
  // included, counts as "other", which keeps it apart from a failed call.
  return bytes == std::string("\x08\x01", 2) ? "SERVING" : "other";
}

TEST(PluginProcessTest, StartedByHandExplainsItselfAndFails) {
  // The empty entry stands for no cookie at all, since the variable is then not set; the second
  // pass sets it to a wrong value. Both must end alike.
  for (const char* cookie : {"", "wrong"}) {
    PluginOptions options = Toy();
    options.magic_cookie = false;
    if (*cookie) options.env[framework::kMagicCookieKey] = cookie;
    ExitResult result = RunToExit(options);
    EXPECT_EQ(result.status, 1);
    // The whole text is compared, so a stray log line on standard error fails the test too.
    // Standard output must stay empty, because a host would take what it finds there for a
    // handshake.
    EXPECT_EQ(result.stderr_text,
              "This binary is a plugin. These are not meant to be executed directly.\n"
              "Please execute the program that consumes these plugins, which will\n"
              "load any plugins automatically\n");
    EXPECT_EQ(result.stdout_text, "");
  }
}

TEST(PluginProcessTest, RefusesHostsThatDoNotOfferOurProtocol) {
  PluginOptions options = Toy();
  // 4 and 6 lie on both sides of 5, so a plugin that merely compared with the lowest or the
  // highest offer could slip through with a list that was less mixed.
  options.protocol_versions = "4,6";
  ExitResult result = RunToExit(options);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.stderr_text, HasSubstr("protocol version 5, but the host offers only 4,6"));
  EXPECT_EQ(result.stdout_text, "");
}

TEST(PluginProcessTest, ServesMutualTlsAndShutsDownWhenAsked) {
  TempDir socket_parent;
  PluginOptions options = Toy();
  options.env["PLUGIN_UNIX_SOCKET_DIR"] = socket_parent.path();
  auto plugin = PluginProcess::Start(options);
  ASSERT_TRUE(plugin.ok()) << plugin.status().message();
  PluginProcess& p = **plugin;

  // The second field is the negotiated protocol version, and the path follows the network type.
  // The slash at the end shows that the socket lies below the directory we passed in the
  // environment.
  EXPECT_THAT(p.handshake(), StartsWith("1|5|unix|" + socket_parent.path() + "/"));
  const std::string directory = std::filesystem::path(p.socket_path()).parent_path();
  struct stat info;
  ASSERT_EQ(stat(directory.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. What remains must be 0700: the owner alone may
  // enter the directory and so reach the socket.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(p.server_cert_der().empty());

  tfplugin5::GetProviderSchema::Response schema;
  grpc::Status status = GetSchema(p.provider(), &schema);
  ASSERT_TRUE(status.ok()) << status.error_message() << "\n" << p.Stderr();
  EXPECT_TRUE(schema.resource_schemas().count("zelttest_thing"));
  EXPECT_EQ(HealthOf(p.channel()), "SERVING");

  // A client with a certificate the host did not announce gets nowhere.
  auto stranger = framework::GenerateCertificate();
  ASSERT_TRUE(stranger.ok());
  // The stranger gets the right server certificate and differs from the host only in its own
  // identity. The refusal therefore tests the plugin's check of its client, not the client's check
  // of the plugin.
  auto stranger_stub = tfplugin5::Provider::NewStub(ConnectTls(p.socket_path(), p.server_cert_der(), *stranger));
  EXPECT_FALSE(GetSchema(*stranger_stub, &schema).ok());
  // Nor does one that speaks no TLS at all.
  auto plain_stub =
      tfplugin5::Provider::NewStub(grpc::CreateChannel("unix:" + p.socket_path(), grpc::InsecureChannelCredentials()));
  EXPECT_FALSE(GetSchema(*plain_stub, &schema).ok());

  // The host holds a stdio stream open; we forward nothing on it, and it
  // must not hold up the shutdown.
  auto stdio_stub = plugin::GRPCStdio::NewStub(p.channel());
  grpc::ClientContext stdio_context;
  plugin::Empty empty;
  auto stdio = stdio_stub->StreamStdio(&stdio_context, empty);

  grpc::ClientContext context;
  // Taken before the shutdown request, so the five-second limit below covers the request, the end
  // of the stream and the exit. The wait itself allows 15 seconds, so a slow exit shows up as slow
  // and not as a missing status.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.controller().Shutdown(&context, empty, &empty).ok());
  plugin::StdioData data;
  // Read returns false at the end of the stream, so no data came. Finish then has to report OK:
  // the plugin ended the stream itself and did not just drop the connection.
  EXPECT_FALSE(stdio->Read(&data));
  EXPECT_TRUE(stdio->Finish().ok());
  // This wait has to come before the check of Stdout() at the end, which is complete only once the
  // process has ended.
  EXPECT_EQ(p.WaitForExit(15000), 0) << p.Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  EXPECT_FALSE(std::filesystem::exists(directory));
  // Standard output carried the handshake line and nothing else.
  EXPECT_EQ(p.Stdout(), p.handshake() + "\n");
}

TEST(PluginProcessTest, HandshakeCertificateIsTheTlsIdentity) {
  auto plugin = PluginProcess::Start(Toy());
  ASSERT_TRUE(plugin.ok()) << plugin.status().message();
  const std::string& der = (*plugin)->server_cert_der();
  // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a copy and not the
  // string's own pointer.
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
  ASSERT_NE(cert, nullptr);
  // The function returns 1 for a match, 0 for none and negative values for errors, so only a
  // comparison with 1 is a real check.
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  char name[64] = {};
  // X509_get0_pubkey lends the key without passing on ownership, so there is nothing to free but
  // the certificate. The zeroed buffer keeps the comparison below defined even if the call fails.
  EVP_PKEY_get_group_name(X509_get0_pubkey(cert), name, sizeof name, nullptr);
  EXPECT_STREQ(name, "prime256v1");
  X509_free(cert);
  // The connection was verified against exactly this certificate.
  tfplugin5::GetProviderSchema::Response schema;
  EXPECT_TRUE(GetSchema((*plugin)->provider(), &schema).ok());
}

TEST(PluginProcessTest, ServesPlainGrpcWithoutAClientCertificate) {
  PluginOptions options = Toy();
  options.tls = false;
  auto plugin = PluginProcess::Start(options);
  ASSERT_TRUE(plugin.ok()) << plugin.status().message();
  // Without TLS there is no certificate to announce, so the last field is empty, but its separator
  // stays.
  EXPECT_THAT((*plugin)->handshake(), testing::EndsWith("|grpc|"));
  tfplugin5::GetProviderSchema::Response schema;
  EXPECT_TRUE(GetSchema((*plugin)->provider(), &schema).ok());
}

TEST(PluginProcessTest, EndsWhenTheHostGoesAway) {
  // Closing the broker stream is how a host lets go without a shutdown call.
  auto plugin = PluginProcess::Start(Toy());
  ASSERT_TRUE(plugin.ok()) << plugin.status().message();
  auto broker = plugin::GRPCBroker::NewStub((*plugin)->channel());
  grpc::ClientContext context;
  auto stream = broker->StartStream(&context);
  // Closes our sending side only. Finish then waits for the plugin to end the call, and its OK
  // status shows that the plugin took this for an orderly goodbye.
  stream->WritesDone();
  EXPECT_TRUE(stream->Finish().ok());
  EXPECT_EQ((*plugin)->WaitForExit(15000), 0) << (*plugin)->Stderr();

  // A termination request also ends it cleanly, socket removed.
  auto second = PluginProcess::Start(Toy());
  ASSERT_TRUE(second.ok()) << second.status().message();
  const std::string directory = std::filesystem::path((*second)->socket_path()).parent_path();
  tfplugin5::GetProviderSchema::Response schema;
  ASSERT_TRUE(GetSchema((*second)->provider(), &schema).ok());  // serving, signal mask in place
  ASSERT_EQ(kill((*second)->pid(), SIGTERM), 0);
  // An exit status of 0 shows that the plugin handled the signal and ended by itself; a process
  // killed by SIGTERM's default action has no exit status.
  EXPECT_EQ((*second)->WaitForExit(15000), 0);
  EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST(CertificateTest, IsASelfSignedLocalhostAuthorityForBothEnds) {
  auto generated = framework::GenerateCertificate();
  ASSERT_TRUE(generated.ok()) << generated.status().message();
  const auto* bytes = reinterpret_cast<const unsigned char*>(generated->cert_der.data());
  X509* cert = d2i_X509(nullptr, &bytes, static_cast<long>(generated->cert_der.size()));
  ASSERT_NE(cert, nullptr);
  // The key PEM is what the TLS library reads, and it is the certificate's.
  BIO* key_bio = BIO_new_mem_buf(generated->key_pem.data(), static_cast<int>(generated->key_pem.size()));
  // The BIO reads key_pem's memory without copying it, so the string must outlive it. The parsed
  // key is independent, and the BIO can go right after.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(X509_check_private_key(cert, key), 1);
  // Verifying the certificate with its own key proves the signature. The later check of issuer
  // against subject compares names and extensions, so the two together make it self-signed.
  EXPECT_EQ(X509_verify(cert, key), 1);
  EVP_PKEY_free(key);
  // Exactly 1 means a version 3 certificate that declares itself an authority; other non-zero
  // results stand for weaker forms.
  EXPECT_EQ(X509_check_ca(cert), 1);
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_get_key_usage(cert), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_KEY_CERT_SIGN));
  // Masked, so further extended usages would not fail the test, while the key usage above must
  // match bit for bit.
  EXPECT_EQ(X509_get_extended_key_usage(cert) & (XKU_SSL_SERVER | XKU_SSL_CLIENT), XKU_SSL_SERVER | XKU_SSL_CLIENT);
  EXPECT_EQ(X509_check_issued(cert, cert), X509_V_OK);  // self-signed
  char subject[128] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, subject, sizeof subject);
  EXPECT_STREQ(subject, "localhost");
  std::time_t now = std::time(nullptr);
  std::time_t in_ten_years = now + 10L * 365 * 24 * 3600;
  // X509_cmp_time returns 0 on an error, never for equal times, so the strict comparisons here
  // also catch a time that cannot be parsed.
  EXPECT_LT(X509_cmp_time(X509_get0_notBefore(cert), &now), 0);
  EXPECT_GT(X509_cmp_time(X509_get0_notAfter(cert), &in_ten_years), 0);
  X509_free(cert);

  // Two bytes encode to three characters, where padding would add "=". Three bytes fill four
  // characters and never need any.
  EXPECT_EQ(framework::Base64NoPadding("ab"), "YWI");
  EXPECT_EQ(framework::Base64NoPadding("abc"), "YWJj");
  EXPECT_EQ(DecodeBase64NoPadding("YWI"), "ab");
}

TEST(HandshakeTest, NegotiatesProtocolFive) {
  EXPECT_EQ(*framework::NegotiateProtocolVersion("5,6"), 5);
  EXPECT_EQ(*framework::NegotiateProtocolVersion("6, 5"), 5);
  EXPECT_EQ(*framework::NegotiateProtocolVersion(""), 5);  // hosts before the list
  EXPECT_FALSE(framework::NegotiateProtocolVersion("6").ok());
  // Both entries contain the digit 5, yet neither is 5: entries must be compared as whole numbers,
  // not searched for as text.
  EXPECT_FALSE(framework::NegotiateProtocolVersion("55,15").ok());
  EXPECT_EQ(framework::HandshakeLine(5, "/tmp/d/plugin.sock", "QUJD"), "1|5|unix|/tmp/d/plugin.sock|grpc|QUJD\n");
}

}  // namespace
}  // namespace zelttest
