// deckhost's sockets, for the live session's server: a TCP listener on
// 127.0.0.1 and the connections it accepts, all non-blocking, and one poll
// over them. The only place that calls the system's socket functions:
// posix/socket.cpp (BSD sockets), win/socket.cpp (Winsock). Nothing here
// ever waits but poll_sockets, for at most the time it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace deckhost {

// A socket as the platform names it (a descriptor, or a Winsock SOCKET).
using SocketHandle = std::uintptr_t;
constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(-1);

// Listens on 127.0.0.1:`port` (0: a free one), non-blocking, with the port
// held by this process alone. Returns the socket and sets `*bound` to the
// port taken, or returns kNoSocket when the port cannot be had.
SocketHandle listen_on_loopback(int port, int* bound);

// A connection waiting on `listener`, made non-blocking, or kNoSocket when
// none is waiting.
SocketHandle accept_connection(SocketHandle listener);

// What a read or a write did: bytes moved (`count`), nothing to move now
// (`waiting`), or the connection gone (`closed`: the peer closed it, reset
// it, or the socket failed).
struct SocketIo {
    size_t count = 0;
    bool waiting = false;
    bool closed = false;
};
SocketIo receive_some(SocketHandle socket, char* into, size_t most);
// Never raises a signal when the peer has gone.
SocketIo send_some(SocketHandle socket, const char* from, size_t size);

void close_socket(SocketHandle socket);

// One socket polled: what is asked, then what it is ready for.
struct PolledSocket {
    SocketHandle socket = kNoSocket;
    bool want_write = false;
    bool readable = false;  // or hung up, or failed: a read tells which
    bool writable = false;
};
// Waits at most `ms` for any of `sockets` to be ready; false when the poll
// itself failed (the caller waits and polls again).
bool poll_sockets(std::vector<PolledSocket>& sockets, int ms);

// Starts `body` on a thread that never takes the signals the program's own
// thread waits for (Ctrl-C and termination), so that they reach that thread.
std::thread start_thread_without_signals(std::function<void()> body);

}  // namespace deckhost
