#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kavri::test {

// The warnings Qt's widgets and layouts log while one scope runs (a
// negative size, a widget in two layouts): each is a fault of ours.
class WidgetWarnings {
public:
    WidgetWarnings()
    {
        caught().clear();
        previous() = qInstallMessageHandler(collect);
    }
    ~WidgetWarnings() { qInstallMessageHandler(previous()); }
    WidgetWarnings(const WidgetWarnings&) = delete;
    WidgetWarnings& operator=(const WidgetWarnings&) = delete;

    const QStringList& list() const { return caught(); }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg
            && (message.startsWith(QLatin1String("QWidget")) || message.startsWith(QLatin1String("QLayout"))))
            caught().append(message);
        if (previous()) previous()(type, context, message);
    }
    static QStringList& caught()
    {
        static QStringList messages;
        return messages;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

} // namespace kavri::test
