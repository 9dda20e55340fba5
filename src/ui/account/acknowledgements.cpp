/*
 * Builds the list of software the program links or runs, each entry with its terms, a summary and
 * a function that fetches the full licence text. Assembling the list does not touch the disk:
 * components() only composes paths below the share root, and a file is opened when a caller
 * invokes an entry's text function, which ends in readText(). The texts therefore come from what
 * is installed on the system, and an absent package yields none for its own entry while the rest
 * of the list still works.
 */
#include "ui/account/acknowledgements.h"

#include <QFile>
#include <QStringDecoder>

namespace kavri::account::Acknowledgements {

// A failure at any step gives none, not a partial text. An empty file is still a success and gives
// an empty string.
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got and cannot report a failure itself, so a read that broke
    // off midway shows only in error(). Without this check a truncated licence would pass as
    // complete.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // Stateless because the whole file is decoded in one call: a multi-byte character cut off at
    // the end counts as an error instead of being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // decode() does its work when the result is converted to a QString, so hasError() means
    // something only after the line above.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Kept apart from the summary so that it can be shown alone; components() puts it first and adds
// the rest after a blank line.
QString ffmpegLine()
{
    // Debian builds FFmpeg with --enable-gpl, so its libraries and tools are
    // under the GPL here, not the LGPL.
    return QStringLiteral("Uses FFmpeg (https://ffmpeg.org) as Debian builds it, under the GNU General Public "
                          "License version 2 or later. FFmpeg is not affiliated with Kavri.");
}

namespace {

Component fromPackage(const QString& shareRoot, QString name, QString license, QString summary, const QString& package)
{
    const QString path = shareRoot + QStringLiteral("/doc/") + package + QStringLiteral("/copyright");
    // The path is captured by value, since the function is called after these parameters are gone.
    return {std::move(name), std::move(license), std::move(summary), [path] { return readText(path); }};
}

} // namespace

// Package names must match the folders under doc exactly. Several carry a library version, as
// libicu72 and libssl3 do, so a system with a newer library has a differently named folder and the
// entry's text becomes none until the name here follows.
QList<Component> components(const QString& shareRoot)
{
    const QString gpl = shareRoot + QStringLiteral("/common-licenses/GPL-3");
    return {
        {QStringLiteral("Kavri"), QStringLiteral("GPL 3.0 or later"),
         QStringLiteral("Kavri is free software: you can redistribute it and/or modify it under the terms of the GNU "
                        "General Public License as published by the Free Software Foundation, either version 3 of "
                        "the License, or (at your option) any later version. It links Debian's GPL builds of FFmpeg "
                        "and libmpv, so the program as a whole is under the GPL."),
         [gpl] { return readText(gpl); }},
        fromPackage(shareRoot, QStringLiteral("FFmpeg"), QStringLiteral("GPL 2.0 or later (Debian build)"),
                    ffmpegLine()
                        + QStringLiteral("\n\nKavri runs the system's ffmpeg and ffprobe as separate programs, "
                                         "links the system's FFmpeg libraries (libavformat, libavcodec, libavutil "
                                         "and libswscale) to decode the timeline's filmstrip pictures, and libmpv "
                                         "loads them as well; none of them is bundled with Kavri or linked "
                                         "statically.\n\nThis software is based in part on the work of the "
                                         "Independent JPEG Group."),
                    QStringLiteral("ffmpeg")),
        fromPackage(shareRoot, QStringLiteral("dav1d"), QStringLiteral("BSD 2-Clause"),
                    QStringLiteral("The AV1 video decoder that Debian's FFmpeg loads as a shared library. Kavri does "
                                   "not carry a copy of it."),
                    QStringLiteral("libdav1d6")),
        fromPackage(shareRoot, QStringLiteral("yt-dlp"), QStringLiteral("Public domain (Unlicense)"),
                    QStringLiteral("The downloader behind \u201cAdd from YouTube\u2026\u201d. Kavri runs the system's "
                                   "yt-dlp as a separate program, passing arguments and reading its output."),
                    QStringLiteral("yt-dlp")),
        fromPackage(shareRoot, QStringLiteral("xmllint"), QStringLiteral("MIT"),
                    QStringLiteral("The libxml2 tool that checks exported Final Cut Pro documents against their "
                                   "DTD. Kavri runs it as a separate program."),
                    QStringLiteral("libxml2-utils")),
        fromPackage(shareRoot, QStringLiteral("Qt 6"), QStringLiteral("LGPL 3.0"),
                    QStringLiteral("The application framework: windows, drawing, networking and files. Kavri links "
                                   "the system's shared Qt libraries."),
                    QStringLiteral("libqt6core6")),
        fromPackage(shareRoot, QStringLiteral("libmpv"), QStringLiteral("GPL 2.0 or later (Debian build)"),
                    QStringLiteral("The video player behind the review screen, linked as the system's shared "
                                   "library."),
                    QStringLiteral("libmpv2")),
        fromPackage(shareRoot, QStringLiteral("QCoro"), QStringLiteral("MIT"),
                    QStringLiteral("Coroutines for Qt: how Kavri waits for the network, tools and files without "
                                   "blocking the window."),
                    QStringLiteral("libqcoro6core0")),
        fromPackage(shareRoot, QStringLiteral("QtKeychain"), QStringLiteral("BSD 2-Clause"),
                    QStringLiteral("Keeps the sign-in session in the desktop's secret service."),
                    QStringLiteral("libqt6keychain1")),
        fromPackage(shareRoot, QStringLiteral("OpenSSL"), QStringLiteral("Apache 2.0"),
                    QStringLiteral("Hashes and the checks of the service's certificates and of update signatures."),
                    QStringLiteral("libssl3")),
        fromPackage(shareRoot, QStringLiteral("ICU"), QStringLiteral("Unicode (ICU) licence"),
                    QStringLiteral("Text boundaries, case rules and dates in the user's language."),
                    QStringLiteral("libicu72")),
        fromPackage(shareRoot, QStringLiteral("kissfft"), QStringLiteral("BSD 3-Clause"),
                    QStringLiteral("The Fourier transform behind the audio analysis."),
                    QStringLiteral("libkissfft-float131")),
    };
}

} // namespace kavri::account::Acknowledgements
