/*
 * Answers HTTP/2 requests for tests by running one nghttp2 server session per TLS connection. The
 * listener hands an accepted socket to Serve, which does the TLS handshake and then stays in Run
 * until the connection ends. Run alternates between flushing nghttp2's queued frames and reading
 * from the stream; the bytes read drive the callbacks, which note a request's path, ask the
 * handler for an answer and submit it. The body is pulled later, during a flush, so the answer is
 * kept per stream until the connection is over.
 */
#include "tests/support/http2_test_server.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace vantle::testsupport {
namespace {

// One connection's nghttp2 server session, fed from the TLS stream until either side is done.
class Http2Connection {
 public:
  // Keeps references only, so the stream and the handler must outlive this object.
  Http2Connection(Stream& stream, const Http2TestServer::Handler& handler)
      : stream_(stream), handler_(handler) {}

  void Run() {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_send_callback(callbacks, Send);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, OnHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, OnFrameReceived);
    nghttp2_option* options = nullptr;
    nghttp2_option_new(&options);
    // nghttp2 refuses to send a block over 64 KiB unless told otherwise.
    nghttp2_option_set_max_send_header_block_length(options, size_t{64} << 20);
    // `this` becomes the user data that the callbacks get back as `self`. nghttp2 copies the
    // options and the callbacks, so both can be freed right after.
    nghttp2_session_server_new2(&session_, callbacks, this, options);
    nghttp2_option_del(options);
    nghttp2_session_callbacks_del(callbacks);

    // Queues the SETTINGS frame that a server must send first; the loop's first flush sends it
    // before anything is read.
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
    char buffer[16384];
    // Flush before the blocking read: an answer queued by the last read would otherwise wait while
    // the client waits for it. The loop also ends when nghttp2 wants neither to read nor to write.
    while (nghttp2_session_send(session_) == 0 &&
           (nghttp2_session_want_read(session_) || nghttp2_session_want_write(session_))) {
      ssize_t received = stream_.Read(buffer, sizeof buffer);
      // The read's result is tested first, so that a negative count never reaches the cast to
      // size_t.
      if (received <= 0 ||
          nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(buffer),
                                   static_cast<size_t>(received)) < 0) {
        break;
      }
    }
    nghttp2_session_del(session_);
  }

 private:
  // One stream's answer and how much of its body has gone out; body_sent never exceeds the body's
  // size.
  struct Reply {
    Http2TestServer::Answer answer;
    size_t body_sent = 0;
  };

  static Http2Connection& Of(void* self) { return *static_cast<Http2Connection*>(self); }

  // Reports the whole block as sent or fails; the failure makes nghttp2_session_send return an
  // error, which ends Run.
  static ssize_t Send(nghttp2_session*, const uint8_t* data, size_t length, int, void* self) {
    std::string_view bytes(reinterpret_cast<const char*>(data), length);
    if (!Of(self).stream_.Write(bytes)) return NGHTTP2_ERR_CALLBACK_FAILURE;
    return static_cast<ssize_t>(length);
  }

  static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                      size_t name_length, const uint8_t* value, size_t value_length, uint8_t,
                      void* self) {
    if (frame->hd.type == NGHTTP2_HEADERS &&
        std::string_view(reinterpret_cast<const char*>(name), name_length) == ":path") {
      Of(self).paths_[frame->hd.stream_id].assign(reinterpret_cast<const char*>(value),
                                                  value_length);
    }
    return 0;
  }

  static int OnFrameReceived(nghttp2_session* session, const nghttp2_frame* frame, void* self) {
    // nghttp2 reports the frame after its header fields, so the path is already stored. END_STREAM
    // on HEADERS marks a request without a body.
    if (frame->hd.type == NGHTTP2_HEADERS && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
      return Of(self).Respond(session, frame->hd.stream_id);
    }
    return 0;
  }

  int Respond(nghttp2_session* session, int32_t stream_id) {
    Reply& reply = replies_[stream_id];
    // Connections run on threads of their own and share this handler, so calls to it may overlap.
    reply.answer = handler_(paths_[stream_id]);
    // A named string, because the field built from it points into its characters until the
    // submission.
    const std::string status = std::to_string(reply.answer.status);
    // HTTP/2 requires pseudo-header fields such as :status to come before the ordinary ones.
    std::vector<nghttp2_nv> fields{Field(":status", status)};
    for (const auto& [name, value] : reply.answer.fields) fields.push_back(Field(name, value));
    nghttp2_data_provider body{};
    body.source.ptr = &reply;
    body.read_callback = ReadBody;
    return nghttp2_submit_response(session, stream_id, fields.data(), fields.size(), &body);
  }

  // Points into `name` and `value`: they must outlive the submission, which copies them.
  static nghttp2_nv Field(std::string_view name, std::string_view value) {
    auto bytes = [](std::string_view text) {
      return reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
    };
    return {bytes(name), bytes(value), name.size(), value.size(), NGHTTP2_NV_FLAG_NONE};
  }

  // Copies the next piece of the body. With 40000 bytes and a `length` of 16384 each time, the
  // calls give 16384, 16384 and 7232, the last with the EOF flag. An empty body gives 0 bytes and
  // EOF on the first call.
  static ssize_t ReadBody(nghttp2_session*, int32_t, uint8_t* out, size_t length, uint32_t* flags,
                          nghttp2_data_source* source, void*) {
    Reply& reply = *static_cast<Reply*>(source->ptr);
    const std::string& body = reply.answer.body;
    size_t n = std::min(length, body.size() - reply.body_sent);
    std::memcpy(out, body.data() + reply.body_sent, n);
    reply.body_sent += n;
    if (reply.body_sent == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  Stream& stream_;
  const Http2TestServer::Handler& handler_;
  nghttp2_session* session_ = nullptr;
  std::map<int32_t, std::string> paths_;
  std::map<int32_t, Reply> replies_;  // a map: nghttp2 keeps pointers to its elements
};

}  // namespace

// The listener may call Serve as soon as it is built, so the handler and the TLS context are
// initialized before it.
Http2TestServer::Http2TestServer(Handler handler, const TlsIdentity& tls)
    : handler_(std::move(handler)), tls_(tls, "h2"), listener_([this](int fd) { Serve(fd); }) {}

Http2TestServer::~Http2TestServer() { listener_.Stop(); }

std::string Http2TestServer::Url(std::string_view path, std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(port()) + std::string(path);
}

void Http2TestServer::Serve(int fd) {
  Stream stream(fd, &tls_);
  if (!stream.Handshake()) return;
  Http2Connection(stream, handler_).Run();
}

}  // namespace vantle::testsupport
