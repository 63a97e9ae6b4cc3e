// deckhost's sockets on Windows: Winsock; see socket.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "deckhost/platform/socket.h"

namespace deckhost {

namespace {

SOCKET sock_of(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

// Winsock is started once, for the life of the program.
bool winsock_started() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

bool set_nonblocking(SOCKET sock) {
    u_long yes = 1;
    return ioctlsocket(sock, FIONBIO, &yes) == 0;
}

SocketIo io_result(int moved) {
    SocketIo io;
    if (moved > 0) {
        io.count = static_cast<size_t>(moved);
    } else if (moved < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        io.waiting = true;
    } else {
        io.closed = true;
    }
    return io;
}

int clamp_size(size_t size) {
    return static_cast<int>(size > 1u << 30 ? 1u << 30 : size);
}

}  // namespace

SocketHandle listen_on_loopback(int port, int* bound) {
    if (!winsock_started()) {
        return kNoSocket;
    }
    const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock == INVALID_SOCKET) {
        return kNoSocket;
    }
    // The port is this session's alone: a second session on a taken port is
    // refused instead of sharing its connections with the first.
    BOOL yes = TRUE;
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(sock, 128) != 0 || !set_nonblocking(sock) ||
        getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        closesocket(sock);
        return kNoSocket;
    }
    *bound = ntohs(address.sin_port);
    return static_cast<SocketHandle>(sock);
}

SocketHandle accept_connection(SocketHandle listener) {
    for (;;) {
        const SOCKET sock = ::accept(sock_of(listener), nullptr, nullptr);
        if (sock == INVALID_SOCKET) {
            return kNoSocket;
        }
        if (set_nonblocking(sock)) {
            return static_cast<SocketHandle>(sock);
        }
        closesocket(sock);
    }
}

SocketIo receive_some(SocketHandle socket, char* into, size_t most) {
    return io_result(::recv(sock_of(socket), into, clamp_size(most), 0));
}

SocketIo send_some(SocketHandle socket, const char* from, size_t size) {
    SocketIo io = io_result(::send(sock_of(socket), from, clamp_size(size), 0));
    if (size == 0) {
        io.closed = false;
    }
    return io;
}

void close_socket(SocketHandle socket) {
    if (socket != kNoSocket) {
        closesocket(sock_of(socket));
    }
}

bool poll_sockets(std::vector<PolledSocket>& sockets, int ms) {
    std::vector<WSAPOLLFD> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) {
        fds[i].fd = sock_of(sockets[i].socket);
        fds[i].events = static_cast<short>(POLLRDNORM | (sockets[i].want_write ? POLLWRNORM : 0));
    }
    if (WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms) < 0) {
        return false;
    }
    for (size_t i = 0; i < sockets.size(); ++i) {
        sockets[i].readable = (fds[i].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
        sockets[i].writable = (fds[i].revents & POLLWRNORM) != 0;
    }
    return true;
}

std::thread start_thread_without_signals(std::function<void()> body) {
    // Ctrl-C comes to a console program on a thread of its own.
    return std::thread(std::move(body));
}

}  // namespace deckhost
