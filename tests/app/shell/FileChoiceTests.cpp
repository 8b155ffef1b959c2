// The rules by which a file dialog's answer becomes the paths the user meant: the chosen type's
// extension, several quoted names in the name field, and the addresses the toolkit hands back.
#include <gtest/gtest.h>
#include <QUrl>

#include "shell/FileChoice.h"

using halvora::app::FileChoice;

namespace {

const QStringList kPictureTypes{QStringLiteral("JPEG picture (*.jpg *.jpeg)"),
                                QStringLiteral("TIFF picture (16-bit) (*.tif *.tiff)"),
                                QStringLiteral("JPEG XL picture (16-bit) (*.jxl)")};

TEST(FileChoiceTest, TheChosenTypeGivesTheExtension) {
    struct Case {
        const char* name;
        int type;
        bool chosen;
        const char* expected;
    } cases[] = {
        {"M42_edit.jpg", 1, true, "M42_edit.tif"},
        {"M42_edit.jpg", 2, true, "M42_edit.jxl"},
        {"M42_edit.jpeg", 0, true, "M42_edit.jpeg"},
        {"M42_edit.TIFF", 1, true, "M42_edit.TIFF"},
        {"M42_edit", 1, true, "M42_edit.tif"},
        {"M42_edit", 0, false, "M42_edit.jpg"},
        {"M42.v2", 2, false, "M42.v2.jxl"},
        {"M42_edit.tif", 0, false, "M42_edit.tif"},  // typed by hand, the type left alone
        {"", 1, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileChoice::WithTypeExtension(QString::fromUtf8(c.name), kPictureTypes[c.type], kPictureTypes, c.chosen),
                  QString::fromUtf8(c.expected))
            << c.name << " as type " << c.type;
    EXPECT_EQ(FileChoice::WithTypeExtension(QStringLiteral("notes.txt"), QStringLiteral("All (*)"), {}), QStringLiteral("notes.txt"));
    EXPECT_EQ(FileChoice::WithTypeExtension(QStringLiteral("notes"), QStringLiteral("All (*.*)"), {}), QStringLiteral("notes"));
}

TEST(FileChoiceTest, TypedNamesAreOneNameOrSeveralInQuotes) {
    EXPECT_EQ(FileChoice::TypedNames(QStringLiteral("M42_R.fits")), QStringList{QStringLiteral("M42_R.fits")});
    EXPECT_EQ(FileChoice::TypedNames(QStringLiteral("  with space.fits ")), QStringList{QStringLiteral("with space.fits")});
    EXPECT_EQ(FileChoice::TypedNames(QStringLiteral("\"a b.fits\" \"c.xisf\"")),
              (QStringList{QStringLiteral("a b.fits"), QStringLiteral("c.xisf")}));
    EXPECT_TRUE(FileChoice::TypedNames(QStringLiteral("   ")).isEmpty());
}

TEST(FileChoiceTest, OnlyLocalAddressesBecomePaths) {
    EXPECT_EQ(FileChoice::LocalPathOf(QUrl::fromLocalFile(QStringLiteral("/data/M 42.tif"))), QStringLiteral("/data/M 42.tif"));
    // The in-window dialog's typed names come back as bare paths.
    EXPECT_EQ(FileChoice::LocalPathOf(QUrl(QStringLiteral("/data/night/M42.tif"))), QStringLiteral("/data/night/M42.tif"));
    EXPECT_EQ(FileChoice::LocalPathOf(QUrl(QStringLiteral("https://example.org/M42.tif"))), QString());
    EXPECT_EQ(FileChoice::LocalPathOf(QUrl(QStringLiteral("M42.tif"))), QString());
    EXPECT_EQ(FileChoice::LocalPathOf(QUrl()), QString());
}

}  // namespace
