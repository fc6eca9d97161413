// A KDC on a loopback port of its own for the Kerberos transport's tests: it relays each request
// to the test directory's KDC (127.0.0.1:88) and counts what it saw, or holds a request without a
// word, or answers it with a KRB-ERROR saying the service is unavailable. Requests are RFC 4120's
// TCP framing: a 4-byte length, then the message, whose first byte tells AS (0x6a) from TGS (0x6c).
#pragma once

#include <arpa/inet.h>
#include <krb5/krb5.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

namespace testdir {

class KdcStandIn {
public:
    enum class Answer {
        Relay,   // to the real KDC
        Silence, // take the connection, never answer
        // A KRB-ERROR KDC_ERR_SVC_UNAVAILABLE: a fake, since the real KDC cannot be made to say it.
        Unavailable,
    };
    // asAnswer for AS requests, tgsAnswer for TGS requests.
    explicit KdcStandIn(Answer asAnswer, Answer tgsAnswer = Answer::Relay, const std::string& realm = "SENTARO.TEST")
        : m_as(asAnswer), m_tgs(tgsAnswer), m_realm(realm)
    {
        m_listen = listenLoopback(m_port);
        if (m_listen < 0)
            return;
        m_thread = std::thread([this] { serve(); });
    }
    ~KdcStandIn()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_held)
            close(fd);
        if (m_listen >= 0)
            close(m_listen);
    }
    KdcStandIn(const KdcStandIn&) = delete;
    KdcStandIn& operator=(const KdcStandIn&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    int connections() const { return m_connections; }
    int asRequests() const { return m_asRequests; }
    int tgsRequests() const { return m_tgsRequests; }
    // Once a TGS request has been answered, every later connection is held silent and counted
    // apart: a client that asks again after it had its service ticket meets a dead KDC.
    void silentAfterFirstTgs() { m_silentAfterTgs = true; }
    int connectionsWhileSilent() const { return m_silentConnections; }

private:
    // Reads exactly n bytes within a few seconds.
    bool readAll(int fd, std::string& out, std::size_t n)
    {
        char buf[8192];
        while (out.size() < n && !m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0)
                return false;
            out.append(buf, static_cast<std::size_t>(got));
        }
        return out.size() == n;
    }

    // A framed message: the length prefix and the message itself.
    bool readFramed(int fd, std::string& framed)
    {
        framed.clear();
        if (!readAll(fd, framed, 4))
            return false;
        std::size_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | std::uint8_t(framed[i]);
        return size > 0 && size < (1u << 20) && readAll(fd, framed, 4 + size);
    }

    std::string relay(const std::string& request)
    {
        const int kdc = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(88);
        std::string reply;
        if (kdc >= 0 && connect(kdc, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            send(kdc, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
            readFramed(kdc, reply);
        if (kdc >= 0)
            close(kdc);
        return reply;
    }

    std::string unavailable()
    {
        krb5_context c = nullptr;
        if (krb5_init_context(&c) != 0)
            return {};
        std::string framed;
        krb5_principal server = nullptr;
        if (krb5_build_principal(c, &server, static_cast<unsigned>(m_realm.size()), m_realm.c_str(), "krbtgt",
                                 m_realm.c_str(), nullptr) == 0) {
            krb5_error e{};
            e.stime = static_cast<krb5_timestamp>(std::time(nullptr));
            e.error = static_cast<krb5_ui_4>(KRB5KDC_ERR_SVC_UNAVAILABLE - ERROR_TABLE_BASE_krb5);
            e.server = server;
            krb5_data out{};
            if (krb5_mk_error(c, &e, &out) == 0) {
                const std::uint32_t n = htonl(out.length);
                framed.assign(reinterpret_cast<const char*>(&n), 4);
                framed.append(out.data, out.length);
                krb5_free_data_contents(c, &out);
            }
            krb5_free_principal(c, server);
        }
        krb5_free_context(c);
        return framed;
    }

    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++m_connections;
            if (m_silent) {
                ++m_silentConnections;
                m_held.push_back(client);
                continue;
            }
            std::string request;
            if (!readFramed(client, request)) {
                close(client);
                continue;
            }
            const bool tgs = std::uint8_t(request[4]) == 0x6c;
            ++(tgs ? m_tgsRequests : m_asRequests);
            const Answer answer = tgs ? m_tgs : m_as;
            if (answer == Answer::Silence) {
                m_held.push_back(client);
                continue;
            }
            const std::string reply = answer == Answer::Relay ? relay(request) : unavailable();
            if (!reply.empty())
                send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(client);
            if (tgs && m_silentAfterTgs)
                m_silent = true;
        }
    }

    const Answer m_as, m_tgs;
    const std::string m_realm;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false}, m_silent{false}, m_silentAfterTgs{false};
    std::atomic<int> m_connections{0}, m_asRequests{0}, m_tgsRequests{0}, m_silentConnections{0};
    std::vector<int> m_held; // the serving thread's own until it ends
    std::thread m_thread;
};

} // namespace testdir
