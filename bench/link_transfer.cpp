// One frame (18,874,368 bytes) over loopback: through the link client (login once, then a ready command
// per frame, chunks written into the registered buffer, events to a handler) against a plain TCP
// transfer of the same bytes into a buffer after a one-byte request. Prints client/plain throughput.
// Run inside a loopback-only namespace: unshare -n bash -c 'ip link set lo up && ./bench_link_transfer'
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel_module.h"
#include "socket_io.h"
#include "wire_protocol.h"

namespace {

using namespace ostrel;
namespace wire = ostrel::detector_link::wire;
namespace net = ostrel::detector_link::net;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFrame = wire::kFrameBytes;
// Mean seconds per frame, set at the end of each benchmark function and read by main. A value of 0
// means that benchmark did not run, for example because a filter left it out.
double gPlainSeconds = 0;
double gClientSeconds = 0;

// The pattern repeats every 256 bytes, as only the low eight bits of i * 13 are kept: i = 20 gives
// 260, stored as 4.
std::vector<std::uint8_t> makeFrame() {
    std::vector<std::uint8_t> f(kFrame);
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<std::uint8_t>(i * 13);
    }
    return f;
}

void BM_PlainTcp(benchmark::State& state) {
    const auto frame = makeFrame();
    std::uint16_t port = 0;
    // The listener exists before the server thread starts and before the client connects, so a
    // connection made ahead of the accept waits in the queue instead of being refused.
    net::Fd listener = net::listenLoopback(0, port);
    std::thread server([&] {
        net::Fd fd = net::acceptWithTimeout(listener.get(), 5000);
        std::uint8_t request = 0;
        while (net::readExactly(fd.get(), std::span(&request, 1), 60000) == net::IoResult::Ok) {
            // Cut into the same chunk size as the link protocol uses, so both benchmarks hand the
            // socket similar pieces. The last piece is whatever remains.
            for (std::size_t off = 0; off < kFrame; off += wire::kMaxChunkData) {
                const std::size_t n = std::min(wire::kMaxChunkData, kFrame - off);
                if (net::sendAll(fd.get(), std::span(frame).subspan(off, n), 60000) != net::IoResult::Ok) {
                    return;
                }
            }
        }
    });
    auto client = net::connectTo("127.0.0.1", port, 3000);
    std::vector<std::uint8_t> buffer(19'000'000);
    // Started after the frame is built and the socket is connected, so the mean covers only the
    // request and transfer.
    const auto start = Clock::now();
    for (auto _ : state) {
        const std::uint8_t request = 1;
        net::sendAll(client.fd.get(), std::span(&request, 1), 5000);
        if (net::readExactly(client.fd.get(), std::span(buffer).first(kFrame), 60000) != net::IoResult::Ok) {
            state.SkipWithError("plain transfer failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    gPlainSeconds =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
    // The server thread is blocked waiting for the next request byte. Dropping the client socket
    // ends that read; joining first would wait for its 60 second timeout.
    client.fd.reset();
    server.join();
}

// Shared between the handler and the benchmark thread. The handler changes the fields under the
// mutex and then notifies; the waits test them as predicates.
struct FrameDone {
    std::mutex mutex;
    std::condition_variable cv;
    int connected = 0;  // 1 ok, -1 failed
    int frames = 0;
} gDone;
// The callback has no user pointer, so the handler reaches the buffer local to BM_LinkClient
// through this global.
std::vector<std::uint8_t>* gBuffer = nullptr;

// The type behind record depends on kind, so each cast is made only after its kind has been
// tested.
int handler(int unit, int kind, void* record, int, int, int) {
    std::lock_guard lock(gDone.mutex);
    if (kind == OSTREL_EVENT_CONNECT_RESULT) {
        const bool ok = *static_cast<std::int32_t*>(record) >= 0;
        // The buffer is registered before connected becomes 1, so the first ready command cannot
        // be sent without one.
        if (ok) {
            OSTREL_SetImageBuffer(unit, gBuffer->data(), gBuffer->size());
        }
        gDone.connected = ok ? 1 : -1;
    }
    if (kind == OSTREL_EVENT_IMAGE && static_cast<ImageEventRecord*>(record)->Status == OSTREL_IMAGE_DATA) {
        ++gDone.frames;
    }
    // Only a drop before the connect result counts as a failed connection; it ends the wait early
    // instead of using up its 5 seconds.
    if (kind == OSTREL_EVENT_DISCONNECTED && gDone.connected == 0) {
        gDone.connected = -1;
    }
    gDone.cv.notify_all();
    return 0;
}

void BM_LinkClient(benchmark::State& state) {
    const auto frame = makeFrame();
    std::vector<std::uint8_t> buffer(19'000'000);
    gBuffer = &buffer;
    std::uint16_t port = 0;
    net::Fd listener = net::listenLoopback(0, port);
    std::thread server([&] {
        net::Fd fd = net::acceptWithTimeout(listener.get(), 5000);
        wire::Header h;
        std::vector<std::uint8_t> payload;
        if (net::readMessage(fd.get(), h, payload, 5000) != net::ReadMessageResult::Ok) {
            return;
        }
        const auto hello = wire::decodeClientHello(payload);
        if (!hello) {
            return;
        }
        // The proof covers the user, the client's nonce and a fresh one. The password literal has
        // to equal the one given to OSTREL_Connect.
        const auto nonce = *wire::randomNonce();
        const auto proof = *wire::loginProof(wire::ProofSide::Panel, "bench", hello->user, hello->nonce, nonce);
        net::sendAll(fd.get(), wire::encode(wire::ServerProof{nonce, proof}), 5000);
        if (net::readMessage(fd.get(), h, payload, 5000) != net::ReadMessageResult::Ok) {
            return;
        }
        net::sendAll(fd.get(), wire::encode(wire::LoginResult{0}), 5000);
        while (net::readMessage(fd.get(), h, payload, 60000) == net::ReadMessageResult::Ok) {
            if (h.type != wire::MsgType::SetReadyCommand) {
                continue;
            }
            net::sendAll(fd.get(), wire::encode(wire::FrameStart{wire::kFrameBytes}), 5000);
            for (std::size_t off = 0; off < kFrame; off += wire::kMaxChunkData) {
                const auto n = static_cast<std::uint32_t>(std::min(wire::kMaxChunkData, kFrame - off));
                // Each chunk is a prefix with its offset and length, then the bytes sent straight
                // from the frame, so no joined copy is built.
                const auto prefix = wire::encodeChunkPrefix(static_cast<std::uint32_t>(off), n);
                if (net::sendAll(fd.get(), prefix, 60000) != net::IoResult::Ok ||
                    net::sendAll(fd.get(), std::span(frame).subspan(off, n), 60000) != net::IoResult::Ok) {
                    return;
                }
            }
            net::sendAll(fd.get(), wire::encodeEmpty(wire::MsgType::FrameEnd), 5000);
        }
    });
    OSTREL_Init_Network();
    // Set before connecting, because the outcome of the login is learned only through the handler.
    OSTREL_NetworkCallback(&handler);
    const int unit = OSTREL_Connect("127.0.0.1", port, "ostrel", "bench", 0);
    {
        std::unique_lock lock(gDone.mutex);
        gDone.cv.wait_for(lock, std::chrono::seconds(5), [] { return gDone.connected != 0; });
        // No return here: the network still has to be closed and the thread joined below, as
        // destroying a joinable std::thread terminates the program.
        if (gDone.connected != 1) {
            state.SkipWithError("no connection");
        }
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        if (gDone.connected != 1) {
            break;
        }
        int before = 0;
        {
            // Counted before the command goes out. With before = 4, the frame makes it 5 and the
            // wait ends; read afterwards, it could already be 5 and the wait would time out.
            std::lock_guard lock(gDone.mutex);
            before = gDone.frames;
        }
        OSTREL_SetReadyCommand(unit, 1, 0, 0, 0, 0, 1);
        std::unique_lock lock(gDone.mutex);
        if (!gDone.cv.wait_for(lock, std::chrono::seconds(30), [&] { return gDone.frames > before; })) {
            state.SkipWithError("frame did not arrive");
            break;
        }
    }
    gClientSeconds =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
    OSTREL_Close_Network();
    server.join();
}

// Wall time is used because much of the work happens in other threads or in waiting on sockets,
// which this thread's CPU time would miss.
BENCHMARK(BM_PlainTcp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkClient)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both transfers carry the same bytes, so the throughput ratio is the inverse ratio of times:
    // 10 ms plain and 12.5 ms client print 0.80.
    if (gPlainSeconds > 0 && gClientSeconds > 0) {
        std::printf("link client / plain TCP throughput ratio: %.2f (aim >= 0.70)\n", gPlainSeconds / gClientSeconds);
    }
    return 0;
}
