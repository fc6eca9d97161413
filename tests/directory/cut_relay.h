// A TCP relay on loopback between the client and a directory. It records every byte that crosses
// it (to show what goes over the wire in clear) and can cut the connection after a given number of
// bytes from the server: what the client sees when the domain controller goes away in the middle
// of an answer, without stopping the shared test directory. It can also reset the connection (an
// RST), as a peer that lost the connection's state answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "loopback.h"

namespace testdir {

class CutRelay {
public:
    explicit CutRelay(int targetPort) : m_target(targetPort)
    {
        m_listen = listenLoopback(m_port, 8);
        if (m_listen < 0)
            return;
        m_thread = std::thread([this] { Serve(); });
    }
    ~CutRelay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            close(m_listen);
    }
    CutRelay(const CutRelay&) = delete;
    CutRelay& operator=(const CutRelay&) = delete;

    int port() const { return m_port; }
    // Bytes passed from the server to the client so far, over all connections.
    std::uint64_t down() const { return m_down; }
    // Drops the connection once this many bytes in all have come from the server: the bytes up to
    // that count reach the client, nothing after them does.
    void cutAt(std::uint64_t total) { m_cutAt = total; }
    bool cut() const { return m_cut; }
    // Resets the connection now open towards the client; true once that is done.
    bool reset()
    {
        m_resetWanted = true;
        for (int i = 0; i < 1000 && !m_reset; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_reset;
    }
    // Every byte relayed so far, both ways.
    std::string recorded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                Relay(client);
        }
    }

    void Relay(int client)
    {
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(m_target);
        if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(client);
            if (server >= 0)
                close(server);
            return;
        }
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buf[16384];
        bool open = true;
        while (open && !m_stop) {
            if (m_resetWanted) {
                // A zero linger time makes close() send an RST rather than a FIN.
                const linger abort{1, 0};
                setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                close(client);
                close(server);
                m_reset = true;
                return;
            }
            if (poll(fds, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    open = false;
                    break;
                }
                bool cutNow = false;
                if (i == 1) {
                    const std::uint64_t cutAt = m_cutAt, down = m_down;
                    const std::uint64_t left = cutAt > down ? cutAt - down : 0;
                    if (static_cast<std::uint64_t>(n) >= left) {
                        n = static_cast<ssize_t>(left);
                        cutNow = true;
                    }
                    m_down += static_cast<std::uint64_t>(n);
                }
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_bytes.append(buf, static_cast<size_t>(n));
                }
                if (n > 0 && send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                    open = false;
                if (cutNow) {
                    m_cut = true;
                    open = false;
                }
            }
        }
        // Both ends go at once, as when the server's host disappears.
        shutdown(client, SHUT_RDWR);
        close(client);
        close(server);
    }

    int m_listen = -1;
    int m_port = 0;
    int m_target;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_down{0};
    std::atomic<std::uint64_t> m_cutAt{std::numeric_limits<std::uint64_t>::max()};
    std::atomic<bool> m_cut{false};
    std::atomic<bool> m_resetWanted{false};
    std::atomic<bool> m_reset{false};
    std::mutex m_mutex;
    std::string m_bytes;
    std::thread m_thread;
};

// The relay used only to look at what crosses the wire.
using RecordingProxy = CutRelay;

} // namespace testdir
