#pragma once

#include "app/app_state.h"

#include <QWidget>

#include <functional>

namespace kavri {
class SymbolView;
}

namespace kavri::styles {

class ClampedText;
class FractionBar;
class SymbolButton;

// One running or failed YouTube download in a profile's list: its title,
// what it is doing (or why it failed), a bar while it downloads and one
// button that cancels it or, once failed, dismisses it.
class YouTubeDownloadRow : public QWidget {
    Q_OBJECT
public:
    enum class State { fetching, downloading, failed };

    YouTubeDownloadRow(const app::YouTubeDownload& download, std::function<void()> onCancel, QWidget* parent = nullptr);

    const app::YouTubeDownload& download() const { return m_download; }
    void setDownload(const app::YouTubeDownload& download);

    // A failure wins over a progress value.
    static State state(const app::YouTubeDownload& download);
    // "Fetching video info…" without a progress, else "Downloading 42%".
    static QString statusLabel(const app::YouTubeDownload& download);
    static QString title(const app::YouTubeDownload& download);

    SymbolView* iconView() const { return m_icon; }
    ClampedText* titleView() const { return m_title; }
    ClampedText* detailView() const { return m_detail; }
    FractionBar* progressBar() const { return m_bar; }
    SymbolButton* cancelButton() const { return m_cancel; }

private:
    void refresh();

    app::YouTubeDownload m_download;
    std::function<void()> m_onCancel;
    SymbolView* m_icon = nullptr;
    ClampedText* m_title = nullptr;
    ClampedText* m_detail = nullptr;
    FractionBar* m_bar = nullptr;
    SymbolButton* m_cancel = nullptr;
};

} // namespace kavri::styles
