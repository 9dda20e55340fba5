#pragma once

#include "cloud/cloud_records.h"

#include <QString>

#include <optional>

namespace kavri::shell::AccountMinutes {

// Below this many spendable minutes an account runs low.
inline constexpr qint64 kLowMinutes = 60;
inline constexpr qint64 kLabelCap = 99999;

// Balance minus held, saturated at the ends of the 64-bit range.
qint64 available(const cloud::Me& me);
// Role exactly "admin".
bool isAdmin(const cloud::Me& me);
// A record, not admin, fewer than kLowMinutes available.
bool isRunningLow(const std::optional<cloud::Me>& me);

// The chip's label: the capped minutes label, or "—" without a record.
QString chipLabel(const std::optional<cloud::Me>& me);
// The chip's tool tip.
QString balanceHelp(const std::optional<cloud::Me>& me);
// The account menu's minutes line; none without a record.
std::optional<QString> menuLine(const std::optional<cloud::Me>& me);
// The account menu's label: "Signed in", or the e-mail, shortened in its
// middle from 27 user-perceived characters on.
QString displayEmail(const std::optional<QString>& email);

} // namespace kavri::shell::AccountMinutes
