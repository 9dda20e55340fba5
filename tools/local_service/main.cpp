// kavri-local-service: the local stand-in of the cloud service.
#include "service.h"

#include "model/logging.h"

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

const char kUsage[] =
    "Usage: kavri-local-service --listen 127.0.0.1:0 [--tls] [--data DIR] [--pace request|manual|SECONDS]\n"
    "         [--exit-on-eof] [--min-version V] [--id-token-seconds N] [--no-rotate] [--initial-minutes N]\n"
    "         [--max-jobs N] [--client-id ID] [--progress stage-only] [--sample-manifest FILE]\n"
    "         [--tls-keys root=K,intermediate=K,leaf=K] [--tls-send-root] [--tls-expired-leaf]\n"
    "Key kinds: rsa2048, rsa3072, rsa4096, ec256, ec384. Listens on loopback only; prints one line of JSON\n"
    "(addresses, admin token, and in TLS mode the root certificate file and pins), then serves.\n";

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    // Looked for before parsing, so --help works even beside an option that parseOptions() would
    // refuse.
    if (args.contains(QStringLiteral("--help"))) {
        std::cout << kUsage;
        return 0;
    }

    kavri::local::Options options;
    try {
        options = kavri::local::parseOptions(args);
    } catch (const std::exception& e) {
        kavri::writeStandardErrorLine(QStringLiteral("kavri-local-service: ") + QString::fromUtf8(e.what()));
        // Exit status 2 means refused options; a failure to start or serve ends with 1 below.
        return 2;
    }

    // Signals are taken by one thread, so the server stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // Blocked before another thread starts, because new threads inherit the mask. A worker that
    // still accepted SIGTERM could take it with the default action and end the process before
    // sigwait() sees it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a connection the client has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        kavri::local::Service service(options);
        service.start();
        std::thread([&service, signals] {
            int sig = 0;
            sigwait(&signals, &sig);
            service.stop();
        }).detach();
        if (options.exitOnEof) {
            std::thread([&service] {
                char buffer[256];
                // The input's content is thrown away; what counts is its end, so a parent holding
                // the other end of a pipe stops the service by closing it or exiting.
                while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {}
                service.stop();
            }).detach();
        }
        // Blocks until stop() is called from one of the threads above.
        service.serve();
    } catch (const std::exception& e) {
        kavri::writeStandardErrorLine(QStringLiteral("kavri-local-service: ") + QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}
