// Start-up probe for the start-up benchmark's child programs: notes when the first top-level
// window is shown and first painted (steady-clock nanoseconds on stdout), then has it closed.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <functional>

namespace ksbench {

class ShownProbe : public QObject {
public:
    // `close` ends the dialog once it has been painted.
    explicit ShownProbe(std::function<void()> close, QObject* parent = nullptr)
        : QObject(parent), m_close(std::move(close))
    {
        // A window that never paints still ends the program.
        QTimer::singleShot(10000, this, [this] { finish(); });
    }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (m_done || !obj->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(obj);
        if (ev->type() == QEvent::Show && w->isWindow() && !m_window) {
            m_window = w;
            m_shown = now();
        } else if (ev->type() == QEvent::Paint && m_window && w->window() == m_window) {
            m_painted = now();
            m_done = true;
            // After this paint has finished.
            QTimer::singleShot(0, this, [this] { finish(); });
        }
        return false;
    }

private:
    static long long now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_done = true;
        std::printf("shown %lld painted %lld\n", m_shown, m_painted);
        std::fflush(stdout);
        m_close();
    }

    std::function<void()> m_close;
    QWidget* m_window = nullptr;
    long long m_shown = 0;
    long long m_painted = 0;
    bool m_done = false;
    bool m_finished = false;
};

} // namespace ksbench
