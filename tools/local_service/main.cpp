// kavri-local-service: the local stand-in of the cloud service.
#include "service.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));

    kavri::local::Options options;
    try {
        options = kavri::local::parseOptions(args);
    } catch (const std::exception& e) {
        std::cerr << "kavri-local-service: " << e.what() << '\n';
        return 2;
    }

    // Signals are taken by one thread, so the server stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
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
                while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
                }
                service.stop();
            }).detach();
        }
        service.serve();
    } catch (const std::exception& e) {
        std::cerr << "kavri-local-service: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
