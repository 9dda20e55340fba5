#pragma once

namespace kavri::transcript {

// Installs the factory that shows assistive technology the words painted in
// a transcript view: each a button named by its text, selected with the
// review's selection, pressed as a click. Idempotent.
void installTranscriptAccessibility();

} // namespace kavri::transcript
