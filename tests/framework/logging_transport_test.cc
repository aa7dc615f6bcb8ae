/*
 * Checks the transport that wraps another one and logs each exchange with the named headers and
 * JSON members masked. The first tests send a request through the wrapper into a fake and compare
 * what the fake received and what the captured log holds. The later ones call DumpResponse
 * directly on broken, deeply nested or very large bodies. The log sink is set through a free
 * function and not passed to the transport, so a capture has to be installed before the exchange.
 */
#include "framework/logging_transport.h"

#include <gtest/gtest.h>

#include <mutex>

#include "framework/log.h"

namespace framework {
namespace {

// Gives a copy of the same prepared answer on every call and keeps only the last request, so a
// test can prove that masking changed the log text and not what was sent on.
class FakeTransport : public base::HttpTransport {
 public:
  explicit FakeTransport(base::Result<base::HttpResponse> answer) : answer_(std::move(answer)) {}
  base::Result<base::HttpResponse> RoundTrip(const base::HttpRequest& request) override {
    seen_ = request;
    return answer_;
  }
  base::HttpRequest seen_;

 private:
  base::Result<base::HttpResponse> answer_;
};

class CapturedLog {
 public:
  // The sink captures this, so the object has to stay in place while installed; the mutex member
  // already rules out copying and moving. The level decides which lines reach the sink.
  explicit CapturedLog(LogLevel level) {
    SetLogSinkForTesting(
        [this](std::string_view line) {
          std::lock_guard<std::mutex> lock(mu_);
          lines_.emplace_back(line);
        },
        level);
  }
  // The destructor body runs before the members go, so the sink is replaced while lines_ still
  // exists; a later log line would otherwise write through a dangling pointer.
  ~CapturedLog() { SetLogSinkForTesting({}); }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// The provider's choice; the framework itself names nothing to mask.
const LogMasks kMasks = {.headers = {"X-Zelt-Consumer", "X-Zelt-Signature"},
                         .json_members = {"password", "metricsToken"}};

// Secrets sit in two headers and in two nested body members, so masking has to descend into
// objects and lists. The signature header is lower case here but mixed case in kMasks, which makes
// its masking depend on a match that ignores case.
base::HttpRequest SignedPost() {
  base::HttpRequest r;
  r.method = "POST";
  r.url = "https://eu.api.zelt.com/1.0/cloud/project/p1/user?x=1";
  r.headers = {{"Content-Type", "application/json"},
               {"X-Zelt-Application", "app-key"},
               {"X-Zelt-Consumer", "consumer-secret"},
               {"x-zelt-signature", "$1$signature-secret"}};
  // This text is 104 bytes long, the Content-Length the dump must show: the size of the body as
  // sent, not of the masked, re-indented text.
  r.body = R"({"serviceName":"p1","user":{"password":"pw-secret","tags":["a"]},"list":[{"metricsToken":"tok-secret"}]})";
  return r;
}

// The top level is an array, so masking cannot assume an object there. The empty object checks
// that re-indenting keeps {} on one line.
base::HttpResponse UserAnswer() {
  base::HttpResponse r;
  r.status_code = 200;
  r.status_text = "200 OK";
  r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  r.body = R"([{"id":7,"password":"answer-secret","empty":{}}])";
  return r;
}

TEST(LoggingTransportTest, WritesMaskedWireDumpsAtDebug) {
  for (LogLevel level : {LogLevel::kDebug, LogLevel::kTrace}) {
    CapturedLog log(level);
    auto inner = std::make_shared<FakeTransport>(UserAnswer());
    auto transport = NewLoggingTransport("ZELT", inner, kMasks);
    const auto answer = transport->RoundTrip(SignedPost());
    ASSERT_TRUE(answer.ok());
    // The exchange itself passes through untouched.
    EXPECT_EQ(inner->seen_.body, SignedPost().body);
    EXPECT_EQ(base::HeaderValue(inner->seen_.headers, "X-Zelt-Consumer"), "consumer-secret");
    EXPECT_EQ(answer->body, UserAnswer().body);

    // Two records, one per direction, each a single string with line breaks inside. The request
    // line and Host come from the URL and Content-Length is computed, as SignedPost sets none of
    // them. The response shows just the header it was given.
    const std::vector<std::string> want = {
        "[DEBUG] ZELT API Request Details:\n"
        "---[ REQUEST ]---------------------------------------\n"
        "POST /1.0/cloud/project/p1/user?x=1 HTTP/1.1\n"
        "Host: eu.api.zelt.com\n"
        "Content-Type: application/json\n"
        "X-Zelt-Application: app-key\n"
        "X-Zelt-Consumer: ***\n"
        "x-zelt-signature: ***\n"
        "Content-Length: 104\n"
        "\n"
        "{\n"
        " \"serviceName\": \"p1\",\n"
        " \"user\": {\n"
        "  \"password\": \"***\",\n"
        "  \"tags\": [\n"
        "   \"a\"\n"
        "  ]\n"
        " },\n"
        " \"list\": [\n"
        "  {\n"
        "   \"metricsToken\": \"***\"\n"
        "  }\n"
        " ]\n"
        "}\n"
        "-----------------------------------------------------",
        "[DEBUG] ZELT API Response Details:\n"
        "---[ RESPONSE ]--------------------------------------\n"
        "HTTP/1.1 200 OK\n"
        "Content-Type: application/json; charset=utf-8\n"
        "\n"
        "[\n"
        " {\n"
        "  \"id\": 7,\n"
        "  \"password\": \"***\",\n"
        "  \"empty\": {}\n"
        " }\n"
        "]\n"
        "-----------------------------------------------------",
    };
    EXPECT_EQ(log.lines(), want);
  }
}

TEST(LoggingTransportTest, SilentAboveDebugAndOnTransportErrors) {
  {
    // The block ends this capture, and with it resets the sink, before the second capture installs
    // its own.
    CapturedLog log(LogLevel::kInfo);
    auto transport = NewLoggingTransport("ZELT", std::make_shared<FakeTransport>(UserAnswer()), kMasks);
    EXPECT_TRUE(transport->RoundTrip(SignedPost()).ok());
    EXPECT_TRUE(log.lines().empty());
  }
  CapturedLog log(LogLevel::kDebug);
  auto transport = NewLoggingTransport(
      "ZELT", std::make_shared<FakeTransport>(base::Status::Error("dial tcp: connection refused")), kMasks);
  // When the inner transport fails there is no response to dump; the error is passed on unchanged.
  const auto answer = transport->RoundTrip(SignedPost());
  EXPECT_EQ(answer.status().message(), "dial tcp: connection refused");
  ASSERT_EQ(log.lines().size(), 1u);  // the request only
  EXPECT_EQ(log.lines()[0].rfind("[DEBUG] ZELT API Request Details:", 0), 0u);
}

TEST(LoggingTransportTest, DumpErrors) {
  CapturedLog log(LogLevel::kDebug);
  base::HttpResponse odd = UserAnswer();
  // Status 0 is rejected when the response is dumped, and the URL set below has no scheme, so
  // neither half can be written. Each gives one ERROR line in place of its dump, while the
  // exchange itself still succeeds.
  odd.status_code = 0;
  auto transport = NewLoggingTransport("ZELT", std::make_shared<FakeTransport>(odd), kMasks);
  base::HttpRequest request = SignedPost();
  request.url = "eu.api.zelt.com/1.0/me";
  EXPECT_TRUE(transport->RoundTrip(request).ok());
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                R"([ERROR] ZELT API Request error: &errors.errorString{s:"parse \"eu.api.zelt.com/1.0/me\": missing protocol scheme"})",
                R"([ERROR] ZELT API Response error: &errors.errorString{s:"malformed HTTP status code 0"})"}));
}

TEST(LoggingTransportTest, SecretsAreMaskedInEveryBodyShape) {
  // A body that parses as a whole is re-indented, so two spaces shrink to one. Otherwise a line
  // that is JSON by itself is still re-indented between its neighbours. The rest is masked as
  // text: the blank before a colon stays, and the number 12 turns into the string "***".
  const struct {
    const char* what;
    std::string body;
    std::string want;
  } cases[] = {
      {"JSON spread over lines", "{\n  \"a\": 1,\n  \"password\": \"s1\"\n}", "{\n \"a\": 1,\n \"password\": \"***\"\n}"},
      {"text around a JSON line", "first\n{\"password\":\"s2\"}\nlast", "first\n{\n \"password\": \"***\"\n}\nlast"},
      {"JSON-like text that does not parse", "x {\"metricsToken\" : \"s3\", \"password\":12, broken",
       "x {\"metricsToken\" : \"***\", \"password\":\"***\", broken"},
      {"plain text", "no secrets here", "no secrets here"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    base::HttpResponse r;
    r.status_code = 200;
    r.status_text = "200 OK";
    r.body = c.body;
    const auto dump = DumpResponse(r, kMasks);
    ASSERT_TRUE(dump.ok()) << c.what;
    EXPECT_EQ(*dump, "HTTP/1.1 200 OK\n\n" + c.want) << c.what;
  }
}

base::HttpResponse AnswerWithBody(std::string body) {
  base::HttpResponse r;
  r.status_code = 200;
  r.status_text = "200 OK";
  r.body = std::move(body);
  return r;
}

// Needs an answer with status 200 and no headers, as AnswerWithBody builds it, because the head is
// cut off as a fixed prefix. EXPECT is used since the ASSERT macros require a function returning
// void.
std::string BodyOfDump(const base::HttpResponse& r, const LogMasks& masks = kMasks) {
  const auto dump = DumpResponse(r, masks);
  EXPECT_TRUE(dump.ok());
  const std::string prefix = "HTTP/1.1 200 OK\n\n";
  EXPECT_EQ(dump->rfind(prefix, 0), 0u);
  return dump->substr(prefix.size());
}

// Each level indents every line below it: re-indenting deep nesting made
// the log grow with the square of the depth, and 400 KB of it overflowed
// the stack. Beyond the bounds the body is written as it came, masked.
TEST(LoggingTransportTest, ReindentationIsBounded) {
  // The object in core adds a level to the depth arrays around it: nested(kMaxIndentedDepth - 1,
  // secret) has exactly kMaxIndentedDepth levels and is still re-indented, while
  // nested(kMaxIndentedDepth, secret) is one over.
  auto nested = [](size_t depth, const std::string& core) {
    return std::string(depth, '[') + core + std::string(depth, ']');
  };
  const std::string secret = R"({"password":"deep-secret"})";
  const std::string masked = R"({"password":"***"})";
  // The two brackets put this two bytes over the size bound at a depth of one, so size alone has
  // to stop the re-indenting.
  const std::string flat_big = "[" + std::string(kMaxIndentedBytes, '1') + "]";
  const struct {
    const char* what;
    std::string body;
    std::string want;  // empty: re-indented
  } cases[] = {
      {"at the depth bound", nested(kMaxIndentedDepth - 1, secret), ""},
      {"one level deeper", nested(kMaxIndentedDepth, secret), nested(kMaxIndentedDepth, masked)},
      {"400 KB of nesting", nested(200000, secret), nested(200000, masked)},
      {"larger than the size bound", flat_big, flat_big},
      {"a deep line among others", "text\n" + nested(kMaxIndentedDepth, secret),
       "text\n" + nested(kMaxIndentedDepth, masked)},
  };
  for (const auto& c : cases) {
    const std::string logged = BodyOfDump(AnswerWithBody(c.body));
    EXPECT_EQ(logged.find("deep-secret"), std::string::npos) << c.what;
    if (c.want.empty()) {
      // The member lies inside kMaxIndentedDepth levels at one space each, hence the width
      // searched for.
      EXPECT_NE(logged.find("\n" + std::string(kMaxIndentedDepth, ' ') + "\"password\": \"***\""),
                std::string::npos)
          << c.what;
    } else {
      EXPECT_EQ(logged, c.want) << c.what;
    }
  }
}

// An answer of any size makes a log line of bounded size: the body is cut
// at kMaxLoggedBodyBytes, and a secret the cut runs through stays masked.
TEST(LoggingTransportTest, LoggedBodiesAreBounded) {
  const size_t big = 40 * 1024 * 1024;
  const std::string plain = BodyOfDump(AnswerWithBody(std::string(big, '1')));
  EXPECT_EQ(plain, std::string(kMaxLoggedBodyBytes, '1') + " [... " +
                       std::to_string(big - kMaxLoggedBodyBytes) + " more bytes]");

  std::string secret = "secret-";
  while (secret.size() < 100) secret += secret;
  // The opening takes 6 bytes, the filler kMaxLoggedBodyBytes - 30 and the text up to the second
  // value 14, so the secret starts 10 bytes before the cut. Unmasked, the log would end in
  // "secret-sec". The trailing spaces push the body far over the bound.
  const std::string body = R"({"a":")" + std::string(kMaxLoggedBodyBytes - 30, 'f') + R"(","password":")" +
                           secret + R"("})" + std::string(big, ' ');
  const std::string logged = BodyOfDump(AnswerWithBody(body));
  EXPECT_LT(logged.size(), kMaxLoggedBodyBytes + 64);
  EXPECT_EQ(logged.find("secret"), std::string::npos);
  EXPECT_NE(logged.find(R"("password":"***")"), std::string::npos);
}

// Answers are decoded without regard to case and need not be valid JSON to
// carry a secret: masking must hold on every shape of body.
TEST(LoggingTransportTest, SecretsAreMaskedInBodiesThatAreNotJson) {
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"a value starting with an invalid UTF-8 byte", "{\"password\":\"\xffSECRET\",\"a\":1}"},
      {"an escaped name in a cut-off body", R"({"pass\u0077ord": "SECRET", "more": [)"},
      {"a value on the line after its name", "{\n  \"id\": 1,\n  \"password\":\n    \"SECRET\",\n  \"x\": ["},
      {"a broken string before the name", R"({"note": "unterminated, "password": "SECRET"} trailing)"},
      {"another letter case", R"({"MetricsToken": "SECRET", "x": )"},
      {"an escaped quote in the value", R"({"password": "SEC\"RET", "x": )"},
      {"a value cut off", R"({"password": "SECRET)"},
      {"an object value", R"({"password": {"old": "SECRET", "new": "SECRET"}, "x": )"},
      {"a bare value", "{\"password\": SECRET SECRET, \"x\": "},
      {"a name that is a value before it", R"(["password", "password": "SECRET")"},
  };
  for (const auto& c : cases) {
    const std::string logged = BodyOfDump(AnswerWithBody(c.body));
    EXPECT_EQ(logged.find("SECRET"), std::string::npos) << c.what << ":\n" << logged;
    EXPECT_NE(logged.find(kLogMask), std::string::npos) << c.what;
  }
  // The text around the secret stays as it came.
  EXPECT_EQ(BodyOfDump(AnswerWithBody("{\n  \"password\":\n    \"SECRET\",\n  \"x\": [")),
            "{\n  \"password\":\n    \"***\",\n  \"x\": [");
  // Only the value changes: the name keeps its escaped spelling and the space after it, and the
  // bare 12 becomes a quoted mask.
  EXPECT_EQ(BodyOfDump(AnswerWithBody(R"({"pass\u0077ord" : 12, broken)")), R"({"pass\u0077ord" : "***", broken)");
}

// The framework masks what the provider names, nothing of its own.
TEST(LoggingTransportTest, MasksAreTheProvidersChoice) {
  base::HttpResponse r = AnswerWithBody(R"({"password":"p","token":"t"})");
  r.headers = {{"X-Zelt-Consumer", "c"}, {"X-Other", "o"}};
  EXPECT_EQ(*DumpResponse(r, {}),
            "HTTP/1.1 200 OK\nX-Zelt-Consumer: c\nX-Other: o\n\n{\n \"password\": \"p\",\n \"token\": \"t\"\n}");
  // These masks stand alone and are not added to kMasks, so X-Zelt-Consumer and password are
  // readable here; x-other still matches X-Other.
  EXPECT_EQ(*DumpResponse(r, {.headers = {"x-other"}, .json_members = {"token"}}),
            "HTTP/1.1 200 OK\nX-Zelt-Consumer: c\nX-Other: ***\n\n{\n \"password\": \"p\",\n \"token\": \"***\"\n}");
}

}  // namespace
}  // namespace framework
