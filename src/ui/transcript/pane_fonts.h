#pragma once

#include "ui/kit/theme.h"

#include <QFont>

namespace kavri::transcript {

// The kit's monospaced font at another pixel size.
inline QFont monospaced(qreal pixelSize)
{
    QFont f = Theme::Typography::code();
    f.setPixelSize(int(pixelSize));
    return f;
}

} // namespace kavri::transcript
