/*
 * Runs a gRPC server inside the test that takes raw bytes for one method, decodes them with
 * protobuf's own classes and answers as scripted. Each call gets a FakeCall: it reads the request,
 * plan_for records it and picks the reply, and the answer goes out at once, from a timer or on
 * release_hung, unless a cancel comes first. Impl's mutex guards the scripts, records and
 * counters, and a call's own lock settles who finishes it. Where both are needed, the call's lock
 * is taken first. BareGrpcCaller is a small client for the same method.
 */
#include "tests/support/fake_protools.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <grpcpp/channel.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>

#include "ptsl_fake.pb.h"

namespace tolvane::testing {

namespace {

constexpr const char* kMethod = "/ptsl.PTSL/SendGrpcRequest";
// The command that gets a fresh session id when the test has scripted no reply for it.
constexpr int kRegister = 70;

std::string dump(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    std::string out;
    if (!buffer.Dump(&slices).ok()) return out;
    // A message may arrive in several slices; joined in order they give its bytes.
    for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return out;
}

grpc::ByteBuffer buffer_of(const std::string& bytes) {
    // The slice copies the bytes, so the string may go away while gRPC still sends.
    grpc::Slice slice(bytes.data(), bytes.size());
    return grpc::ByteBuffer(&slice, 1);
}

::ptsl::Response to_message(const FakeReply& reply) {
    ::ptsl::Response r;
    // Without a header the field stays unset, which a reader can tell from a header that is
    // present but empty.
    if (reply.header) {
        auto* h = r.mutable_header();
        h->set_task_id(reply.header->task_id);
        h->set_command(reply.header->command);
        h->set_status(reply.header->status);
        h->set_progress(reply.header->progress);
        h->set_version(reply.header->version);
        h->set_versioned_response_header_json(reply.header->versioned_response_header_json);
    }
    r.set_response_body_json(reply.body);
    r.set_response_error_json(reply.error);
    return r;
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Only quotes and backslashes are escaped, so a"b becomes "a\"b". A message with line
        // feeds or other control characters would not give valid JSON.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// ---- replies ----

FakeReply FakeReply::done(std::string body, std::int32_t status) {
    FakeReply r;
    // The factories write through the header without a check, so a fresh FakeReply has to start
    // with one.
    r.header->status = status;
    r.body = std::move(body);
    return r;
}

FakeReply FakeReply::failed(const std::string& message) {
    FakeReply r;
    r.header->status = 4;
    r.error = "{\"errors\":[{\"command_error_message\":" + json_text(message) + "}]}";
    return r;
}

FakeReply FakeReply::task(std::string task_id, std::int32_t status) {
    FakeReply r;
    r.header->status = status;
    r.header->task_id = std::move(task_id);
    return r;
}

FakeReply FakeReply::without_header(std::string body) {
    FakeReply r;
    r.header.reset();
    r.body = std::move(body);
    return r;
}

FakeReply FakeReply::raw_bytes(std::string bytes) {
    FakeReply r;
    r.raw = std::move(bytes);
    return r;
}

FakeReply FakeReply::grpc_failure(int code, std::string message) {
    FakeReply r;
    r.failure = std::make_pair(code, std::move(message));
    return r;
}

FakeReply FakeReply::after(std::chrono::milliseconds wait) const {
    // Works on a copy, so calls can be chained, as in done("{}").after(50ms), and a reply kept by
    // the test stays as it was.
    FakeReply r = *this;
    r.delay = wait;
    return r;
}

FakeReply FakeReply::hung() const {
    FakeReply r = *this;
    r.hang = true;
    return r;
}

std::string reference_response_bytes(const FakeReply& reply) { return to_message(reply).SerializeAsString(); }

std::string reference_response_with_unknown_fields(const FakeReply& reply) {
    ::ptsl::Response r = to_message(reply);
    // Unknown fields of every wire type, in the reply and in its header.
    auto add_unknown = [](google::protobuf::UnknownFieldSet* fields) {
        fields->AddVarint(40, 7);
        fields->AddFixed64(41, 1);
        fields->AddLengthDelimited(42, "ignored");
        fields->AddFixed32(43, 2);
        // The group has a field inside, so a reader has to skip to its matching end and not just
        // past one value.
        fields->AddGroup(44)->AddVarint(1, 3);
    };
    add_unknown(r.GetReflection()->MutableUnknownFields(&r));
    if (reply.header) {
        auto* h = r.mutable_header();
        add_unknown(h->GetReflection()->MutableUnknownFields(h));
    }
    return r.SerializeAsString();
}

SeenRequest reference_decode_request(std::string_view bytes) {
    SeenRequest seen;
    seen.bytes = std::string(bytes);
    seen.at = std::chrono::steady_clock::now();
    ::ptsl::Request request;
    // Bytes that do not parse are still returned, with their time and without the decoded mark, so
    // a test can look at what came in.
    if (!request.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return seen;
    seen.decoded = true;
    seen.command = request.header().command();
    seen.version = request.header().version();
    seen.session_id = request.header().session_id();
    seen.task_id = request.header().task_id();
    seen.body = request.request_body_json();
    return seen;
}

// ---- the server ----

class FakeCall;

// What a call in progress shares with whoever answers it later (a timer or
// release_hung): the call is reached only while it has not ended.
struct CallState {
    // Recursive because Finish is called with the lock held, and a reaction run on that same
    // thread, such as OnDone, would take it again.
    std::recursive_mutex mutex;
    // Null once the call has ended and its object is gone.
    FakeCall* call = nullptr;
    // gRPC allows one Finish for a call; whoever sets this first under the lock is the one to make
    // it.
    bool answered = false;
};

// A delayed answer's thread, and whether it has answered.
struct Timer {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

struct FakeProTools::Impl {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<int, FakeReply> answers;
    // Used up from the front before the standing reply in answers applies.
    std::map<int, std::deque<FakeReply>> queued;
    std::map<int, std::function<void(const SeenRequest&)>> effects;
    std::vector<SeenRequest> seen;
    int in_flight = 0;
    int most_in_flight = 0;
    // Counts the session ids made here, not registrations answered by a script. A restart does not
    // reset it, so ids are not given out twice.
    int registered = 0;
    std::set<std::string> issued;     // session ids given out since Pro Tools last forgot its clients
    std::set<std::string> forgotten;  // given out before that: answered "Client is not registered"
    std::vector<std::shared_ptr<CallState>> hung;
    std::vector<Timer> timers;

    // Stays 0 until the first start and is then kept, so a restarted server is found at the same
    // address.
    int port = 0;
    std::unique_ptr<grpc::CallbackGenericService> service;
    std::unique_ptr<grpc::Server> server;

    void shut_down();
    FakeReply plan_for(const std::string& bytes, const std::shared_ptr<CallState>& state);
    void answered();
    void answer(const std::shared_ptr<CallState>& state);
};

class FakeCall final : public grpc::ServerGenericBidiReactor {
public:
    FakeCall(FakeProTools::Impl& impl, grpc::GenericCallbackServerContext* context)
        : impl_(impl), state_(std::make_shared<CallState>()) {
        state_->call = this;
        if (context->method() != kMethod) {
            // Marked as answered at once, so a cancel does not finish the call a second time.
            state_->answered = true;
            Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "unknown method"));
            return;
        }
        StartRead(&request_);
    }

    void OnReadDone(bool ok) override {
        std::unique_lock lock(state_->mutex);
        if (state_->answered) return;  // cancelled before the request was read
        if (!ok) {
            state_->answered = true;
            Finish(grpc::Status(grpc::StatusCode::INTERNAL, "no request message"));
            return;
        }
        // Counted in flight under the call's lock, so a cancel balances it.
        plan_ = impl_.plan_for(dump(request_), state_);
        // Released before the answer, since a timer or release_hung takes this lock from another
        // thread.
        lock.unlock();
        if (plan_.hang) return;  // held for release_hung by plan_for
        if (plan_.delay.count() > 0) {
            std::lock_guard held(impl_.mutex);
            // Timers that have answered are joined as new ones start.
            std::erase_if(impl_.timers, [](const Timer& t) { return t.done->load(); });
            auto done = std::make_shared<std::atomic<bool>>(false);
            // Holds the shared state and not the call, which may have deleted itself by the time
            // the wait is over.
            std::jthread thread([state = state_, wait = plan_.delay, &impl = impl_, done](std::stop_token stop) {
                std::mutex m;
                std::condition_variable_any cv;
                std::unique_lock sleeping(m);
                // The condition is never true, so the wait ends when the time is up or a stop is
                // requested, and a stop cuts the delay short.
                cv.wait_for(sleeping, stop, wait, [] { return false; });
                impl.answer(state);
                // Set last, because finished timers are joined with impl.mutex held and answer
                // takes that mutex; a thread marked as done any earlier could block its own join.
                done->store(true);
            });
            impl_.timers.push_back(Timer{std::move(thread), std::move(done)});
        } else {
            impl_.answer(state_);
        }
    }

    // Called with the state's lock held, once; touches nothing after Finish.
    void send() {
        // A gRPC failure wins over raw bytes, and raw bytes win over the header, body and error.
        if (plan_.failure) {
            Finish(grpc::Status(static_cast<grpc::StatusCode>(plan_.failure->first), plan_.failure->second));
            return;
        }
        // Kept in a member, because the write goes on after send returns and gRPC needs the buffer
        // until then.
        reply_ = buffer_of(plan_.raw ? *plan_.raw : reference_response_bytes(plan_));
        StartWriteAndFinish(&reply_, grpc::WriteOptions(), grpc::Status::OK);
    }

    void OnCancel() override {
        std::lock_guard lock(state_->mutex);
        if (state_->answered) return;
        // A timer or release_hung that comes later finds this set and leaves the call alone.
        state_->answered = true;
        impl_.answered();
        Finish(grpc::Status(grpc::StatusCode::CANCELLED, "cancelled"));
    }

    void OnDone() override {
        {
            std::lock_guard lock(state_->mutex);
            // Cleared under the lock that answer holds while it sends, so nobody reaches a call
            // being deleted.
            state_->call = nullptr;
        }
        // The last reaction of a call, so the object may go. The lock is released above because
        // its mutex may go with state_.
        delete this;
    }

private:
    FakeProTools::Impl& impl_;
    std::shared_ptr<CallState> state_;
    grpc::ByteBuffer request_;
    grpc::ByteBuffer reply_;
    FakeReply plan_;
};

// A hung call is held for release_hung in the same step that makes it seen,
// so a test that waited for the request always finds the call to release.
FakeReply FakeProTools::Impl::plan_for(const std::string& bytes, const std::shared_ptr<CallState>& state) {
    SeenRequest request = reference_decode_request(bytes);
    std::function<void(const SeenRequest&)> effect;
    {
        std::lock_guard lock(mutex);
        // Copied out so that the effect runs without the mutex and may script further replies. It
        // must not wait for its own request, which is recorded only after it returns.
        if (auto e = effects.find(request.command); e != effects.end()) effect = e->second;
    }
    // Done before the request is seen, so a test that waited for it finds it done.
    if (effect) effect(request);
    std::lock_guard lock(mutex);
    seen.push_back(request);
    // The count includes this call: three overlapping calls raise the maximum to 3, and it stays
    // there after they end.
    most_in_flight = std::max(most_in_flight, ++in_flight);
    changed.notify_all();
    const int command = request.command;
    FakeReply reply = FakeReply::done();
    // A forgotten session is refused ahead of any scripted reply, except when it registers, which
    // is its way back in. Session ids that were never given out here are not refused.
    if (command != kRegister && forgotten.contains(request.session_id)) {
        reply = FakeReply::failed("Client is not registered");
    } else if (auto q = queued.find(command); q != queued.end() && !q->second.empty()) {
        reply = std::move(q->second.front());
        // Once the queue is empty, the next request falls through to the standing answer.
        q->second.pop_front();
    } else if (auto a = answers.find(command); a != answers.end()) {
        reply = a->second;
    } else if (command == kRegister) {
        const std::string id = "session-" + std::to_string(++registered);
        // Remembered so that forget_clients can refuse it later; the first id is "session-1".
        issued.insert(id);
        reply = FakeReply::done("{\"session_id\":\"" + id + "\"}");
    }
    if (reply.hang) hung.push_back(state);
    return reply;
}

void FakeProTools::Impl::answered() {
    std::lock_guard lock(mutex);
    --in_flight;
    changed.notify_all();
}

void FakeProTools::Impl::answer(const std::shared_ptr<CallState>& state) {
    std::lock_guard lock(state->mutex);
    // The call has ended, or a cancel or another answer came first.
    if (!state->call || state->answered) return;
    state->answered = true;
    // Counted down before the reply leaves, so a client that sends its next request on getting
    // this one is not seen as having two in flight.
    answered();
    state->call->send();
}

void FakeProTools::Impl::shut_down() {
    // Lets stop, restart and the destructor follow one another in any order.
    if (!server) return;
    // A deadline of now cancels open calls, so a hung one does not keep Wait from returning. The
    // mutex is not held yet, because those cancels take it.
    server->Shutdown(std::chrono::system_clock::now());
    server->Wait();
    server.reset();
    // Goes after the server, which calls it through a plain pointer.
    service.reset();
    std::lock_guard lock(mutex);
    // Their calls have ended, so there is nothing left to release.
    hung.clear();
}

namespace {

// The generic service hands each call to a FakeCall.
class ReactorService final : public grpc::CallbackGenericService {
public:
    explicit ReactorService(FakeProTools::Impl& impl) : impl_(impl) {}
    grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* context) override {
        // Not owned here: the call deletes itself in OnDone.
        return new FakeCall(impl_, context);
    }

private:
    FakeProTools::Impl& impl_;
};

}  // namespace

// The first start is a restart with no server to shut down and no clients to forget.
FakeProTools::FakeProTools() : impl_(std::make_unique<Impl>()) { restart(); }

FakeProTools::~FakeProTools() {
    // The server goes first, so no call can add a timer while they are taken down.
    impl_->shut_down();
    std::vector<Timer> timers;
    {
        std::lock_guard lock(impl_->mutex);
        // Moved out so that the threads are joined without holding the mutex.
        timers.swap(impl_->timers);
    }
    timers.clear();  // stops and joins
}

std::string FakeProTools::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }
int FakeProTools::port() const { return impl_->port; }

void FakeProTools::answer(int command, FakeReply reply) {
    std::lock_guard lock(impl_->mutex);
    // Stays in force for each later request of this command until it is replaced.
    impl_->answers[command] = std::move(reply);
}

void FakeProTools::on_command(int command, std::function<void(const SeenRequest&)> effect) {
    std::lock_guard lock(impl_->mutex);
    impl_->effects[command] = std::move(effect);
}

void FakeProTools::queue(int command, std::vector<FakeReply> replies) {
    std::lock_guard lock(impl_->mutex);
    for (auto& r : replies) impl_->queued[command].push_back(std::move(r));
}

std::vector<SeenRequest> FakeProTools::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen;
}

std::vector<int> FakeProTools::commands() const {
    std::vector<int> out;
    for (const auto& r : requests()) out.push_back(r.command);
    return out;
}

std::size_t FakeProTools::count(int command) const {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r.command == command ? 1 : 0;
    return n;
}

std::vector<std::string> FakeProTools::bodies_of(int command) const {
    std::vector<std::string> bodies;
    for (const auto& r : requests()) {
        if (r.command == command) bodies.push_back(r.body);
    }
    return bodies;
}

void FakeProTools::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    // Waits count from here again, while the registration count and the in-flight maximum go on.
    impl_->seen.clear();
}

bool FakeProTools::wait_for_requests(std::size_t n, std::chrono::milliseconds wait) const {
    // The condition is checked before sleeping and on each change, so requests that came earlier
    // count too.
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, wait, [&] { return impl_->seen.size() >= n; });
}

bool FakeProTools::wait_for_command(int command, std::size_t n, std::chrono::milliseconds wait) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, wait, [&] {
        std::size_t seen = 0;
        for (const auto& r : impl_->seen) seen += r.command == command ? 1 : 0;
        return seen >= n;
    });
}

int FakeProTools::max_in_flight() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->most_in_flight;
}

int FakeProTools::registrations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->registered;
}

void FakeProTools::release_hung() {
    std::vector<std::shared_ptr<CallState>> hung;
    {
        std::lock_guard lock(impl_->mutex);
        // Moved out first, because answer takes a call's lock and then this mutex; holding it here
        // would turn the order round and could deadlock with a cancel.
        hung.swap(impl_->hung);
    }
    for (auto& state : hung) impl_->answer(state);
}

void FakeProTools::stop() { impl_->shut_down(); }

void FakeProTools::forget_clients() {
    std::lock_guard lock(impl_->mutex);
    // Moves the ids across, so requests that carry them are refused from now on, while ids issued
    // later work.
    impl_->forgotten.merge(impl_->issued);
    impl_->issued.clear();
}

void FakeProTools::restart() {
    impl_->shut_down();
    // Clients of the server before the restart have to register again.
    forget_clients();
    impl_->service = std::make_unique<ReactorService>(*impl_);
    grpc::ServerBuilder builder;
    int chosen = 0;
    // Port 0 on the first start lets the system choose; later starts ask for the port chosen then.
    builder.AddListeningPort("127.0.0.1:" + std::to_string(impl_->port), grpc::InsecureServerCredentials(), &chosen);
    // With port sharing on, two servers could listen on one port and take each other's calls; off,
    // a port in use is an error.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // -1 lifts gRPC's size limit, so large messages reach the test.
    builder.SetMaxReceiveMessageSize(-1);
    builder.SetMaxSendMessageSize(-1);
    builder.RegisterCallbackGenericService(impl_->service.get());
    impl_->server = builder.BuildAndStart();
    // The chosen port stays 0 when the address could not be bound.
    if (!impl_->server || chosen == 0) throw std::runtime_error("the fake Pro Tools server could not listen");
    impl_->port = chosen;
}

// ---- the bare call ----

struct BareGrpcCaller::State {
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<grpc::GenericStub> stub;
};

BareGrpcCaller::BareGrpcCaller(const std::string& address) : state_(std::make_unique<State>()) {
    // Connects only when first used, so a wrong address shows up as a failed call and not here.
    state_->channel = grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
    state_->stub = std::make_unique<grpc::GenericStub>(state_->channel);
}

BareGrpcCaller::~BareGrpcCaller() = default;

bool BareGrpcCaller::call(const std::string& request_bytes, std::string& reply_bytes) {
    // No deadline is set, so a hung call blocks here until it is released or the server stops.
    grpc::ClientContext context;
    grpc::ByteBuffer request = buffer_of(request_bytes);
    grpc::ByteBuffer reply;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    grpc::Status status;
    // The callback refers to locals of this function, which is why the function must not return
    // before it has run.
    state_->stub->UnaryCall(&context, kMethod, grpc::StubOptions(), &request, &reply, [&](grpc::Status s) {
        std::lock_guard lock(m);
        status = std::move(s);
        done = true;
        // Notified with the lock held, so the waiting side cannot return and destroy cv while it
        // is still in use.
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    // On failure reply_bytes keeps what it held.
    if (!status.ok()) return false;
    reply_bytes = dump(reply);
    return true;
}

}  // namespace tolvane::testing
