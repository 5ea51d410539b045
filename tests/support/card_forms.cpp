// Linked into every test that opens the card's forms: the window system
// finds the card's templates and strings from the start, as in the program.
#include "card/forms.h"

namespace {

const bool kCardFormsHandedOver = (card::useCardResources(), true);

}  // namespace
