// Pictures on the address card: a PCX file chosen with "Grafik ein~laden"
// and saved with the address appears in the frame whenever the address is
// shown in mode "Bild immer anzeigen"; "Foto" in mode "Nur über Schalter".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "card_support.h"
#include "tests/card/pcx_writer.h"

namespace {

using namespace card_testing;

class CardPictures : public CardTest {};

TEST_F(CardPictures, AChosenPictureIsSavedWithTheAddressAndShownWithIt) {
    fs::create_directory(dir_.path() / "bilder");
    pcx_testing::writeRedBluePcx((dir_.path() / "bilder" / "anna.pcx").string());
    openCard();
    ASSERT_TRUE(checked(card::kPictureAlways));
    fill({"ABEL", "Abel", "Anna"});
    // "Grafik ein~laden": into the folder, the file, Enter.
    screen.then([this] { EXPECT_TRUE(screen.contains("Bild einladen")) << screen.text(); });
    screen.type("bilder/anna.pcx\n");
    command(card::kLoadPicture);
    EXPECT_EQ(text(card::kPictureName), "bilder/anna.pcx");
    EXPECT_GT(pictureCells(), 0);
    command(card::kSave);
    EXPECT_EQ(pictureCells(), 0) << "an emptied card shows no picture";
    save({"BERG", "Berg", "Ute"});

    command(card::kLetterA);
    EXPECT_EQ(text(card::kName), "Abel");
    EXPECT_EQ(text(card::kPictureMark), "√");
    EXPECT_EQ(text(card::kPictureName), "bilder/anna.pcx");
    const int cells = pictureCells();
    EXPECT_GT(cells, 0);
    look([&] { EXPECT_TRUE(screen.contains("bilder/anna.pcx")) << screen.text(); });

    // The next address has none: the frame is emptied.
    command(card::kNext);
    EXPECT_EQ(text(card::kName), "Berg");
    EXPECT_EQ(pictureCells(), 0);
    EXPECT_EQ(text(card::kPictureMark), "");

    // "Nur über Schalter": shown without it, "Foto" draws it.
    command(card::kPictureOnButton);
    command(card::kLetterA);
    EXPECT_EQ(pictureCells(), 0);
    EXPECT_EQ(text(card::kPictureMark), "√");
    command(card::kFoto);
    EXPECT_EQ(pictureCells(), cells);
    command(card::kLetterA);
    command(card::kFoto);   // the second press draws nothing
    EXPECT_EQ(pictureCells(), 0);
}

// An address whose picture file is gone says so in the frame, where the
// previous address's picture stood.
TEST_F(CardPictures, AMissingPictureIsToldInsteadOfThePreviousOne) {
    pcx_testing::writeRedBluePcx((dir_.path() / "anna.pcx").string());
    openCard();
    fill({"ABEL", "Abel", "Anna"});
    std::strcpy(addressCard().picture.pendingPath, "anna.pcx");
    command(card::kSave);
    fill({"BERG", "Berg", "Ute"});
    std::strcpy(addressCard().picture.pendingPath, "ute.pcx");
    command(card::kSave);

    command(card::kLetterA);
    EXPECT_GT(pictureCells(), 0);
    command(card::kNext);
    EXPECT_EQ(text(card::kName), "Berg");
    EXPECT_EQ(pictureCells(), 0);
    look([this] {
        EXPECT_TRUE(screen.contains("ute.pcx")) << screen.text();
        EXPECT_TRUE(screen.contains("nicht gefunden")) << screen.text();
    });
    command(card::kPrevious);
    EXPECT_GT(pictureCells(), 0);
    look([this] { EXPECT_FALSE(screen.contains("nicht gefunden")) << screen.text(); });
}

}  // namespace
