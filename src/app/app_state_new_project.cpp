/*
 * Picks a new project's default style: the selected profile first, otherwise the remembered
 * m_newProjectStyle.
 */
#include "app/app_state.h"

namespace kavri::app {

std::optional<StyleChoice> AppState::newProjectStyleDefault() const
{
    if (const std::optional<QUuid>& selected = selectedProfileID()) return StyleChoice::fromProfileID(*selected);
    return m_newProjectStyle;
}

} // namespace kavri::app
