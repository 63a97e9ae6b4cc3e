// deckhost's sockets on Linux: BSD sockets; see socket.h.
#include "deckhost/platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace deckhost {

namespace {

// Opens a loopback listener, accepts its connections and moves bytes over them, with poll_sockets
// as the one call meant to wait. Listener and connections are both made non-blocking, so a read or
// write that cannot proceed comes back from io_result as waiting instead of holding up the thread.
// Socket failures are returned as kNoSocket, closed or false, not thrown.
int fd(SocketHandle socket) {
    return static_cast<int>(socket);
}

bool set_nonblocking(int sock) {
    const int flags = fcntl(sock, F_GETFL, 0);
    return flags >= 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool would_block() {
    // EINTR is included so that a call cut short by a signal does not mark a healthy connection as
    // closed.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Reads errno through would_block, so it must be given the result straight after the call. Zero
// falls to the last branch, since recv returns 0 once the peer has closed its side.
SocketIo io_result(ssize_t moved) {
    SocketIo io;
    if (moved > 0) {
        io.count = static_cast<size_t>(moved);
    } else if (moved < 0 && would_block()) {
        io.waiting = true;
    } else {
        io.closed = true;
    }
    return io;
}

}  // namespace

SocketHandle listen_on_loopback(int port, int* bound) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) {
        return kNoSocket;
    }
    // SO_REUSEADDR on Linux lets a port in TIME_WAIT be taken again, but
    // never one another socket listens on: the port stays this session's.
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // For port 0 the system chooses the port during bind, so getsockname overwrites `address` with
    // the real one before `*bound` is set.
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(sock, 128) != 0 || !set_nonblocking(sock) ||
        getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(sock);
        return kNoSocket;
    }
    *bound = ntohs(address.sin_port);
    return static_cast<SocketHandle>(sock);
}

SocketHandle accept_connection(SocketHandle listener) {
    for (;;) {
        const int sock = ::accept(fd(listener), nullptr, nullptr);
        if (sock < 0) {
            return kNoSocket;
        }
        // On Linux an accepted socket does not inherit O_NONBLOCK from its listener. One that
        // cannot be switched is closed and the next waiting connection is tried.
        if (set_nonblocking(sock)) {
            return static_cast<SocketHandle>(sock);
        }
        ::close(sock);
    }
}

SocketIo receive_some(SocketHandle socket, char* into, size_t most) {
    return io_result(::recv(fd(socket), into, most, 0));
}

SocketIo send_some(SocketHandle socket, const char* from, size_t size) {
    SocketIo io = io_result(::send(fd(socket), from, size, MSG_NOSIGNAL));
    // An empty send moves 0 bytes, which io_result reports as closed although the peer has not
    // gone.
    if (size == 0) {
        io.closed = false;
    }
    return io;
}

void close_socket(SocketHandle socket) {
    if (socket != kNoSocket) {
        ::close(fd(socket));
    }
}

bool poll_sockets(std::vector<PolledSocket>& sockets, int ms) {
    std::vector<pollfd> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) {
        fds[i].fd = fd(sockets[i].socket);
        fds[i].events = static_cast<short>(POLLIN | (sockets[i].want_write ? POLLOUT : 0));
    }
    if (::poll(fds.data(), static_cast<nfds_t>(fds.size()), ms) < 0) {
        return false;
    }
    for (size_t i = 0; i < sockets.size(); ++i) {
        // poll reports POLLHUP and POLLERR even when they were not asked for; counting them as
        // readable leads the caller to a read that reveals the end or the error.
        sockets[i].readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        sockets[i].writable = (fds[i].revents & POLLOUT) != 0;
    }
    return true;
}

std::thread start_thread_without_signals(std::function<void()> body) {
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    // A new thread inherits its creator's signal mask, so the signals are blocked before the
    // thread exists and the caller's own mask is put back afterwards. Blocking them inside `body`
    // would leave a moment in which the new thread could take one.
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

}  // namespace deckhost
