// The page client's wire end to end against the test page server, over loopback: request
// parameters through the frame writer and a socket or HTTP transport, answers through the
// frame reader, the message types both ways.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "vesk/params/quor_parameter_writer.h"
#include "vesk/params/quor_server_parameters.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/wire/quor_fetch_list.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/quor_frame_reader.h"
#include "vesk/wire/quor_frame_writer.h"
#include "vesk/wire/testing/vesk_test_loop.h"
#include "vesk/wire/vesk_http_transport.h"
#include "vesk/wire/vesk_socket_transport.h"

namespace {

// Message 128: a value the server gave, a NUL, the brand server, a NUL.
constexpr char kIdentify[] = "value40\0brand";

using test_page_server::DataMode;
using test_page_server::Request;
using test_page_server::Session;
using test_page_server::TestPageServer;

// The least of a server connection that drives the wire: a queue of messages for the frame
// writer, a pump into the transport, and the reactions to what the reader reports.
class WireClient {
 public:
  // Hooks this object in as listener of the writer, the reader and the transport, so it must stay
  // at one address for as long as they can call back; that is also why copying is deleted. The
  // chunk size is kept as well because QueuedLength has to count the same frames the writer will
  // cut.
  WireClient(VeskTransport* transport, uint32_t chunk) : transport_(transport) {
    EXPECT_EQ(QuorFrameWriter_create(&writer_), NVX_OK);
    EXPECT_EQ(QuorFrameReader_create(&reader_, transport), NVX_OK);
    QuorFrameWriter_setChunkSize(writer_, chunk);
    chunk_ = chunk;
    writer_->setListener(writer_, OnWriter, this);
    reader_->setListener(reader_, OnHeader, this);
    transport->setListener(transport, OnTransport, this);
    EXPECT_EQ(QuorServerParameters_init(&parameters_), NVX_OK);
    QuorParameterWriter_init(&parameterWriter_, &parameters_);
  }
  ~WireClient() {
    // The parameter writer was set up on parameters_, so it goes before the parameters it points
    // to. The transport belongs to the caller and is left alone here.
    QuorParameterWriter_deinit(&parameterWriter_);
    QuorServerParameters_deinit(&parameters_);
    QuorFrameReader_destroy(reader_);
    QuorFrameWriter_destroy(writer_);
  }
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  QuorServerParameters* parameters() { return &parameters_; }

  // A request on the channel: the preamble and identification first on a new
  // connection, the opening message, the start and the parameters.
  void request(uint8_t channel) {
    QuorServerParameters_assignChannel(&parameters_, channel);
    // Must be read before pump, which connects and so leaves the idle state. Over a socket only
    // the first request is fresh; over HTTP each one is, so each carries its own preamble and
    // identification.
    bool fresh = transport_->getState(transport_) == VESK_STATE_IDLE || http();
    if (fresh) {
      QuorFrameWriter_writeRaw(writer_, QUOR_PREAMBLE_PLAIN, 2);
      queue_.push_back({QUOR_CLIENT_IDENTIFY, QUOR_IDENTIFY_CHANNEL, channel, fresh});
    }
    queue_.push_back({QUOR_CLIENT_OPEN, channel, channel, fresh});
    queue_.push_back({QUOR_CLIENT_START, channel, channel, fresh});
    queue_.push_back({QUOR_CLIENT_PARAMETERS, channel, channel, fresh});
    // On an idle transport this only starts the connection. The messages stay queued until the
    // connected event pumps again, which leaves time to measure them for HTTP.
    pump();
  }
  void send(uint8_t type, uint8_t channel) {
    queue_.push_back({type, channel, channel, false});
    pump();
  }

  // Payload text by channel, appended frame by frame, so two documents on one channel end up
  // joined.
  std::map<uint8_t, std::string> documents;
  std::vector<std::pair<QuorReaction, uint8_t>> reactions;  // (reaction, channel) per header
  std::vector<std::string> fetches;
  // The last status other than would-block that stopped read(); a cut connection leaves NVX_CLOSED
  // here.
  int lastStatus = NVX_OK;
  bool closed = false;
  // Null unless a test sets it, and not owned: the test that creates the list destroys it.
  QuorFetchList* fetchList = nullptr;

  bool saw(QuorReaction reaction, uint8_t channel) const {
    for (const auto& r : reactions)
      if (r.first == reaction && r.second == channel) return true;
    return false;
  }

 private:
  struct Queued {
    uint8_t type;
    uint8_t channel;
    // The channel the parameters are written for. The identification travels on a channel of its
    // own, so the two can differ.
    uint8_t requestChannel;
    bool fresh;
  };

  bool http() const { return transport_->transportKind(transport_) == VESK_TRANSPORT_HTTP; }

  // The writer pulls: nothing is encoded until it asks for the next message. A short payload is
  // copied into the message at once, with length equal to total; parameters announce only their
  // total and are delivered piece by piece through the source event.
  static void OnWriter(void*, int32_t event, int32_t, intptr_t argument, void* userData) {
    auto* self = static_cast<WireClient*>(userData);
    if (event == QUOR_WRITER_NEXT_MESSAGE) {
      auto* m = reinterpret_cast<QuorFrameMessage*>(argument);
      if (self->queue_.empty()) {
        // A null data pointer tells the writer that the queue is empty for now; a later pump asks
        // again.
        m->data = nullptr;
        return;
      }
      Queued q = self->queue_.front();
      self->queue_.pop_front();
      m->type = q.type;
      m->channel = q.channel;
      m->length = 0;
      switch (q.type) {
        case QUOR_CLIENT_IDENTIFY:
          // The array is 14 bytes: seven characters, a NUL, five characters, and the literal's own
          // terminator serving as the second NUL. Using strlen would stop after the first seven.
          memcpy(m->data, kIdentify, sizeof(kIdentify));
          m->length = m->total = sizeof(kIdentify);
          break;
        case QUOR_CLIENT_START:
          m->data[0] = QUOR_START_PAYLOAD;
          m->length = m->total = 1;
          break;
        case QUOR_CLIENT_PARAMETERS:
          // The reset has to come before the length is taken, as the fresh flag and the channel
          // are inputs to what will be written.
          EXPECT_EQ(QuorParameterWriter_reset(&self->parameterWriter_, q.fresh, q.requestChannel, false), NVX_OK);
          // The total covers the size field in front of the parameters too, and is declared before
          // any parameter byte exists, so the pieces written later must add up to it.
          m->total = QUOR_PARAMETERS_TOTAL_SIZE + QuorParameterWriter_totalLength(&self->parameterWriter_);
          break;
        default: m->total = 0; break;
      }
    } else if (event == QUOR_WRITER_NEXT_SOURCE) {
      auto* source = reinterpret_cast<QuorFrameSource*>(argument);
      NvxStream* file = nullptr;
      bool more = false, done = false;
      // One call either writes bytes straight into the frame writer's stream or hands back a file
      // whose content comes next.
      EXPECT_EQ(QuorParameterWriter_write(&self->parameterWriter_, &source->writer->stream, &file, &more, &done),
                NVX_OK);
      source->source = file;
      // Passes ownership of the file stream to the frame writer; this client keeps no pointer with
      // which to close it.
      source->ownsSource = 1;
    }
  }

  // The bytes every queued message takes on the wire, and the preamble.
  uint32_t QueuedLength() {
    uint32_t n = sizeof(QUOR_PREAMBLE_PLAIN);
    for (const Queued& q : queue_) {
      uint32_t payload = 0;
      if (q.type == QUOR_CLIENT_IDENTIFY) payload = sizeof(kIdentify);
      if (q.type == QUOR_CLIENT_START) payload = 1;
      if (q.type == QUOR_CLIENT_PARAMETERS) {
        // A throwaway writer over the same parameters, reset with the same flags, so measuring
        // doesn't disturb parameterWriter_ and gives the length the real one will announce.
        QuorParameterWriter w;
        QuorParameterWriter_init(&w, &parameters_);
        EXPECT_EQ(QuorParameterWriter_reset(&w, q.fresh, q.requestChannel, false), NVX_OK);
        payload = QUOR_PARAMETERS_TOTAL_SIZE + QuorParameterWriter_totalLength(&w);
        QuorParameterWriter_deinit(&w);
      }
      // Rounds up to whole frames: with a chunk of 100, a payload of 250 takes (250 + 99) / 100 =
      // 3 frames and so three headers. An empty payload, such as the opening message, still costs
      // one header.
      uint32_t frames = payload == 0 ? 1 : (payload + chunk_ - 1) / chunk_;
      n += payload + frames * QUOR_FRAME_HEADER_SIZE;
    }
    return n;
  }

  // Never re-entered: a transport may report writable from inside a write.
  void pump() {
    // Dropping the nested call loses nothing while the outer loop is writing, since that loop goes
    // on until the transport refuses or the writer runs dry.
    if (pumping_) return;
    pumping_ = true;
    pumpOnce();
    pumping_ = false;
  }
  void pumpOnce() {
    int state = transport_->getState(transport_);
    if (state == VESK_STATE_IDLE) {
      EXPECT_EQ(transport_->connect(transport_), NVX_OK);
      return;
    }
    if (state == VESK_STATE_CONNECTING) return;
    char buffer[2048];
    for (;;) {
      // Bytes already taken from the writer can't be read again, so the writer is asked for more
      // only once the transport has accepted all of the last piece.
      if (pending_.empty()) {
        int32_t got = 0;
        EXPECT_EQ(writer_->stream.read(&writer_->stream, buffer, sizeof(buffer), &got), NVX_OK);
        if (got == 0) break;
        pending_.assign(buffer, size_t(got));
      }
      int32_t took = 0;
      int status = VeskTransport_write(transport_, pending_.data(), int32_t(pending_.size()), &took);
      // A refused write, full buffer included, leaves pending_ as it is; the writable event brings
      // the pump back to it.
      if (status != NVX_OK) break;
      // The transport may take less than offered: if it takes 1500 of 2048 bytes, the remaining
      // 548 go first on the next round, which keeps the byte order.
      pending_.erase(0, size_t(took));
    }
    // Flushing waits until both the writer and pending_ are empty, so it doesn't happen in the
    // middle of a message.
    if (QuorFrameWriter_isIdle(writer_) && pending_.empty()) transport_->flush(transport_);
  }

  // Drains every frame that has arrived, since one readable event can stand for several. It
  // returns when a header is not complete yet, at the end of the stream, or on an error.
  void read() {
    for (;;) {
      int status = QuorFrameReader_readNextHeader(reader_);
      if (status != NVX_OK || QuorFrameReader_atEnd(reader_) || !QuorFrameReader_headerComplete(reader_)) {
        // Would-block only means waiting for more bytes, so it doesn't replace a status worth
        // keeping.
        if (status != NVX_WOULD_BLOCK) lastStatus = status;
        return;
      }
      uint8_t type = QuorFrameReader_type(reader_);
      uint8_t channel = QuorFrameReader_channel(reader_);
      std::string payload;
      char buffer[700];
      // Reads at least once, even for a frame without payload, and then until the frame is
      // complete: 2000 bytes need three or more rounds with this buffer.
      do {
        int32_t got = 0;
        status = reader_->stream.read(&reader_->stream, buffer, sizeof(buffer), &got);
        // Appended before the status is looked at, so bytes that arrive ahead of a close or a
        // would-block are kept.
        payload.append(buffer, size_t(got));
      } while (status == NVX_OK && !QuorFrameReader_frameComplete(reader_));
      if (QuorServerMessage_reaction(type) == QUOR_REACTION_FETCH) {
        fetches.push_back(payload);
        if (fetchList) QuorFetchList_fetch(fetchList, payload.c_str());
      } else {
        // Every type except a fetch lands here, including types the client doesn't know, so a
        // control message with a payload would show up in the document text.
        documents[channel] += payload;
      }
      if (status == NVX_WOULD_BLOCK) return;  // the rest comes with the next readable
      if (status != NVX_OK) {
        lastStatus = status;
        return;
      }
    }
  }

  // Runs on the header, before read() stores that frame's payload: a test that needs the text must
  // wait for the text or for a later message.
  static void OnHeader(void*, int32_t, int32_t type, intptr_t channel, void* userData) {
    auto* self = static_cast<WireClient*>(userData);
    QuorReaction reaction = QuorServerMessage_reaction(uint8_t(type));
    self->reactions.push_back({reaction, uint8_t(channel)});
    // Only queued, not sent, because this runs inside read(); the readable event pumps once
    // reading is over.
    if (reaction == QUOR_REACTION_END_ACK) self->queue_.push_back({QUOR_CLIENT_ACK, uint8_t(channel), 0, false});
  }

  static void OnTransport(void*, int32_t event, int32_t code, intptr_t, void* userData) {
    auto* self = static_cast<WireClient*>(userData);
    switch (event) {
      case VESK_EVENT_CONNECTED:
        EXPECT_EQ(code, 0);
        // The body length has to be declared before the first byte goes out, and must be measured
        // before pump, which empties the queue. The cast back to the HTTP transport relies on the
        // table lying at its very start.
        if (self->http())
          VeskHttpTransport_setContentLength(reinterpret_cast<VeskHttpTransport*>(self->transport_),
                                             self->QueuedLength());
        self->pump();
        break;
      case VESK_EVENT_WRITABLE: self->pump(); break;
      case VESK_EVENT_READABLE:
        self->read();
        self->pump();  // an acknowledgement may wait
        break;
      case VESK_EVENT_CLOSED:
        self->closed = true;
        // Bytes may still be buffered when the close is reported. This last read collects them and
        // records the final status.
        self->read();
        break;
      default: break;
    }
  }

  VeskTransport* transport_;
  uint32_t chunk_;
  QuorFrameWriter* writer_ = nullptr;
  QuorFrameReader* reader_ = nullptr;
  QuorServerParameters parameters_;
  QuorParameterWriter parameterWriter_;
  std::deque<Queued> queue_;
  // Bytes read from the writer that the transport hasn't accepted yet.
  std::string pending_;
  bool pumping_ = false;
};

// Runs each test once per transport. The loop is declared before the server, so it is built first
// and outlives it.
class PageWireTest : public nvx_test::TempHomeTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    ASSERT_TRUE(server_.ok());
  }
  void TearDown() override {
    // The client goes first: its reader was created on the transport.
    client_.reset();
    VeskTransport_destroy(transport_);
    TempHomeTest::TearDown();
  }

  bool Http() const { return GetParam() == VESK_TRANSPORT_HTTP; }

  // A client on a new transport of the test's kind.
  WireClient& Client() {
    // Overwrites transport_ without destroying the old one, so a test that wants a second client
    // must first reset client_ and destroy transport_.
    if (Http()) {
      VeskHttpTransport* h = nullptr;
      EXPECT_EQ(VeskHttpTransport_create(&h, VESK_HTTP_MODE_POST), NVX_OK);
      EXPECT_EQ(VeskHttpTransport_setURL(h, server_.httpUrl().c_str()), NVX_OK);
      transport_ = &h->base.table;
    } else {
      VeskSocketTransport* s = nullptr;
      EXPECT_EQ(VeskSocketTransport_create(&s), NVX_OK);
      EXPECT_EQ(VeskTransport_setAddress(&s->base, server_.socketUrl().c_str(), 0), NVX_OK);
      transport_ = &s->base.table;
    }
    client_ = std::make_unique<WireClient>(transport_, QUOR_FRAME_CHUNK_PLAIN);
    return *client_;
  }

  static bool PumpUntil(const std::function<bool()>& done) { return vesk_test::RuntimeLoop::PumpUntil(done); }

  // Needs Client() to have been called. The parameter is taken by value so that its address can be
  // passed on.
  void Set(bool sticky, QuorParameter p) {
    ASSERT_EQ(QuorServerParameters_set(client_->parameters(), sticky, &p, Http() ? 1 : 0), NVX_OK);
  }

  vesk_test::RuntimeLoop loop_;
  TestPageServer server_;
  VeskTransport* transport_ = nullptr;
  std::unique_ptr<WireClient> client_;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The text is 28 characters long, so the index never reaches the terminator. The XOR changes
  // every 997 bytes: byte 997 is 'a' ^ 1, a backquote. Repeats therefore differ, and a lost or
  // swapped block shows in a comparison.
  for (size_t i = 0; i < n; i++) s[i] = char("<page>text of a page</page>\n"[i % 28] ^ (i / 997));
  return s;
}

TEST_P(PageWireTest, RequestParametersArriveFieldByField) {
  WireClient& client = Client();
  // Long enough to need the long record form, while the 17-byte URL and the empty cookie are
  // expected in the short one.
  std::string userAgent(300, 'A');
  // Larger than the pump's 2048-byte buffer, so the upload crosses several reads and writes.
  std::string big = Pattern(9000);
  WriteFile(documents() + "/big.bin", big);
  WriteFile(documents() + "/small.txt", "small");
  QuorFileEntry files[] = {{const_cast<char*>("upload"), const_cast<char*>("~/Documents/big.bin")},
                           {const_cast<char*>("upload2"), const_cast<char*>("~/Documents/small.txt")}};
  Set(true, QuorParameter_integer(QUOR_PARAM_VERSION, QUOR_TYPE_BYTE, 16));
  Set(true, QuorParameter_integer(QUOR_PARAM_VIEW_WIDTH, QUOR_TYPE_INT, 32000));
  Set(true, QuorParameter_integer(QUOR_PARAM_RENDER_MODE, QUOR_TYPE_BYTE, 'd'));
  // This value has bit 0x20000 set. It is expected unchanged over the socket, but as 0x4D948219
  // over HTTP, where that bit is cleared.
  Set(true, QuorParameter_integer(QUOR_PARAM_CAPABILITIES, QUOR_TYPE_INT, 0x4D968219));
  Set(true, QuorParameter_bytes(QUOR_PARAM_CLIENT_COOKIE, QUOR_TYPE_BYTES, nullptr, 0));
  Set(true, QuorParameter_bytes(QUOR_PARAM_USER_AGENT, QUOR_TYPE_BYTES, userAgent.data(), uint32_t(userAgent.size())));
  Set(true, QuorParameter_bytes(QUOR_PARAM_URL, QUOR_TYPE_TEXT, "http://a.example/", 17));
  // Both files are set under one parameter id, and are expected to arrive as one parameter holding
  // two files in this order.
  for (QuorFileEntry& f : files) Set(false, QuorParameter_file(QUOR_PARAM_FILES, &f));
  server_.setHandler([](Session& session, const Request& request) { session.respond(request.channel, "ok"); });
  client.request(2);
  ASSERT_TRUE(PumpUntil([&] { return client.saw(QUOR_REACTION_END, 2); }));
  EXPECT_EQ(client.documents[2], "ok");

  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Request& r = requests[0];
  EXPECT_EQ(r.decodeError, "");
  EXPECT_EQ(r.channel, 2);
  EXPECT_EQ(r.http, Http());
  EXPECT_TRUE(r.opened);
  // Compared with an explicit size, since a plain C string would end at the first NUL.
  EXPECT_EQ(r.identify, std::string(kIdentify, sizeof(kIdentify)));
  struct Expected {
    uint32_t id;
    uint8_t kind;
    uint32_t integer;
    std::string bytes;
  } expected[] = {
      {QUOR_PARAM_VERSION, QUOR_RECORD_BYTE, 16, ""},
      {QUOR_PARAM_VIEW_WIDTH, QUOR_RECORD_INT, 32000, ""},
      {QUOR_PARAM_RENDER_MODE, QUOR_RECORD_BYTE, 'd', ""},
      {QUOR_PARAM_CAPABILITIES, QUOR_RECORD_INT, Http() ? 0x4D968219u & ~0x20000u : 0x4D968219u | 0x20000u, ""},
      {QUOR_PARAM_CLIENT_COOKIE, QUOR_RECORD_SHORT_BYTES, 0, ""},
      {QUOR_PARAM_USER_AGENT, QUOR_RECORD_LONG_BYTES, 0, userAgent},
      {QUOR_PARAM_URL, QUOR_RECORD_SHORT_BYTES, 0, "http://a.example/"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const test_page_server::DecodedParameter* p = r.find(e.id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, e.kind);
    EXPECT_EQ(p->integer, e.integer);
    EXPECT_EQ(p->bytes, e.bytes);
  }
  const test_page_server::DecodedParameter* upload = r.find(QUOR_PARAM_FILES);
  ASSERT_NE(upload, nullptr);
  ASSERT_EQ(upload->files.size(), 2u);
  EXPECT_EQ(upload->files[0].field, "upload");
  EXPECT_EQ(upload->files[0].baseName, "big.bin");
  EXPECT_EQ(upload->files[0].content, big);
  EXPECT_EQ(upload->files[1].field, "upload2");
  EXPECT_EQ(upload->files[1].baseName, "small.txt");
  EXPECT_EQ(upload->files[1].content, "small");
  // Seven expected rows plus the files parameter make eight; an extra or repeated parameter fails
  // here.
  EXPECT_EQ(r.parameters.size(), std::size(expected) + 1) << "nothing else";
}

TEST_P(PageWireTest, DocumentsArriveWholePlainDeflatedAndOneByteAtATime) {
  struct Row {
    const char* name;
    DataMode mode;
    size_t chunk;
    size_t size;
    bool oneByte;
  } rows[] = {
      {"plain", DataMode::kPlain, 4092, 20000, false},
      {"type 15", DataMode::kOther, 500, 3000, false},
      {"deflated", DataMode::kDeflated, 1000, 20000, false},
      {"plain, one byte per send", DataMode::kPlain, 100, 400, true},
      {"deflated, one byte per send", DataMode::kDeflated, 100, 400, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts on a new connection, so no reader or inflate state carries over from the row
    // before.
    client_.reset();
    VeskTransport_destroy(transport_);
    WireClient& client = Client();
    std::string document = Pattern(row.size);
    // Captured by value, because the handler stays installed on the server after this iteration's
    // locals are gone.
    server_.setHandler([row, document](Session& session, const Request& request) {
      session.setOneBytePerSend(row.oneByte);
      session.respond(request.channel, document, row.mode, row.chunk);
      // A second document of the response in a new deflate stream.
      if (row.mode == DataMode::kDeflated) {
        session.inflateReset(request.channel);
        session.respond(request.channel, document.substr(0, 100), row.mode, row.chunk);
      }
    });
    client.request(1);
    // The deflated rows send two documents, each with its own end. Stopping at the first would
    // compare before the second had arrived.
    ASSERT_TRUE(PumpUntil([&] {
      int ends = 0;
      for (const auto& r : client.reactions) ends += r.first == QUOR_REACTION_END;
      return ends == (row.mode == DataMode::kDeflated ? 2 : 1);
    }));
    std::string expected = document + (row.mode == DataMode::kDeflated ? document.substr(0, 100) : "");
    EXPECT_EQ(client.documents[1], expected);
    EXPECT_TRUE(client.saw(QUOR_REACTION_RESPONSE, 1));
  }
}

TEST_P(PageWireTest, TheServerEndsACancelledTransaction) {
  if (Http()) GTEST_SKIP() << "an HTTP request is over once it is sent";
  WireClient& client = Client();
  // The handler never ends the transaction, so the end awaited below can only come from the
  // cancel.
  server_.setHandler([](Session& session, const Request& request) {
    session.start(request.channel);
    session.data(request.channel, "the beginning");
  });
  client.request(5);
  ASSERT_TRUE(PumpUntil([&] { return client.documents[5] == "the beginning"; }));
  client.send(QUOR_CLIENT_CANCEL, 5);
  ASSERT_TRUE(PumpUntil([&] { return client.saw(QUOR_REACTION_END, 5); }));
  std::vector<test_page_server::ClientFrame> frames = server_.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().type, QUOR_CLIENT_CANCEL);
  EXPECT_EQ(frames.back().channel, 5);
  EXPECT_EQ(frames.back().payload, "");
}

TEST_P(PageWireTest, AnAbortAnErrorAndAnAcknowledgedEndReachTheClient) {
  WireClient& client = Client();
  server_.setHandler([](Session& session, const Request& request) {
    session.start(request.channel);
    if (request.channel == 1) session.abort(1);
    if (request.channel == 2) {
      session.data(2, "x");
      session.endAck(2);
    }
    if (request.channel == 3) session.frame(99, 3, "");
  });
  client.request(1);
  ASSERT_TRUE(PumpUntil([&] { return client.saw(QUOR_REACTION_ABORT, 1); }));
  // These steps reuse the connection that channel 1 opened, so requests 2 and 3 go out without a
  // preamble or identification.
  if (!Http()) {
    client.request(2);
    ASSERT_TRUE(PumpUntil([&] { return client.saw(QUOR_REACTION_END_ACK, 2); }));
    client.send(QUOR_CLIENT_START, 9);  // anything after the acknowledgement, to see it went first
    ASSERT_TRUE(PumpUntil([&] {
      for (const auto& f : server_.frames())
        if (f.type == QUOR_CLIENT_START && f.channel == 9) return true;
      return false;
    }));
    std::vector<test_page_server::ClientFrame> frames = server_.frames();
    // The marker on channel 9 is the last frame, so the acknowledgement has to be the one just
    // before it.
    EXPECT_EQ(frames[frames.size() - 2].type, QUOR_CLIENT_ACK);
    EXPECT_EQ(frames[frames.size() - 2].channel, 2);
    client.request(3);
    ASSERT_TRUE(PumpUntil([&] { return client.saw(QUOR_REACTION_FAIL, 3); })) << "an unknown type fails";
  }
}

TEST_P(PageWireTest, AConnectionCutInTheMiddleOfADocumentEndsTheData) {
  WireClient& client = Client();
  server_.setHandler([](Session& session, const Request& request) {
    session.start(request.channel);
    std::string frame = test_page_server::EncodeFrame(QUOR_SERVER_DATA, request.channel, Pattern(100));
    // Four header bytes and 10 of the 100 payload bytes: the header promises more than ever comes,
    // and the client should keep just "<page>text".
    session.raw(frame.substr(0, 4 + 10));
    if (!request.http) session.disconnect();
  });
  client.request(1);
  // The closed flag is set before the final read records its status, so both are waited for.
  ASSERT_TRUE(PumpUntil([&] { return client.closed && client.lastStatus != NVX_OK; }));
  EXPECT_EQ(client.documents[1], Pattern(100).substr(0, 10));
  EXPECT_EQ(client.lastStatus, NVX_CLOSED);
  EXPECT_FALSE(client.saw(QUOR_REACTION_END, 1));
}

TEST_P(PageWireTest, AUrlTheServerNamesIsFetched) {
  WireClient& client = Client();
  TestPageServer target;
  ASSERT_EQ(QuorFetchList_create(&client.fetchList), NVX_OK);
  // Accepts every address, so that the loopback target counts as allowed.
  QuorFetchList_setAddressCheck(client.fetchList, [](const NvxSocketAddress*) { return 1; });
  std::string url = target.httpUrl() + "pixel?id=7";
  server_.setHandler([url](Session& session, const Request& request) {
    session.start(request.channel);
    session.message(QUOR_SERVER_FETCH, request.channel, url, 10);
    session.end(request.channel);
  });
  client.request(1);
  // Waits on the target server rather than on the end of the response, as the fetch runs on a
  // connection of its own.
  ASSERT_TRUE(PumpUntil([&] { return target.httpRequests().size() == 1; }));
  EXPECT_EQ(client.fetches, std::vector<std::string>{url});
  EXPECT_EQ(target.httpRequests()[0].target, url);
  QuorFetchList_destroy(client.fetchList);
}

INSTANTIATE_TEST_SUITE_P(Transports, PageWireTest, ::testing::Values(VESK_TRANSPORT_SOCKET, VESK_TRANSPORT_HTTP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Gives readable test names, ending in /Http or /Socket instead of an
                           // index.
                           return std::string(info.param == VESK_TRANSPORT_HTTP ? "Http" : "Socket");
                         });

}  // namespace
