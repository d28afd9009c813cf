/*
 * Checks the French catalog built into the program: its raw bytes, its header, its full list of
 * entries, and the lookup through TranslateText. The entry tests read one shared parsed catalog,
 * while the lookup test goes through the process-wide language that UseLanguage sets. A text added
 * to or changed in the catalog needs the same change in the expected table here.
 */
#include <gtest/gtest.h>

#include "i18n/MoCatalog.h"
#include "i18n/Translate.h"

namespace dravell {
namespace {

const MoCatalog& Embedded() {
  // Parsed once, on first use, and shared by the tests that read entries.
  static MoCatalog catalog(EmbeddedResource("locale/fr/LC_MESSAGES/default.mo"));
  return catalog;
}

TEST(Catalog, TheProgramCarriesTheFrenchCatalog) {
  std::string_view bytes = EmbeddedResource("locale/fr/LC_MESSAGES/default.mo");
  // A .mo file starts with seven 32-bit fields, 28 bytes in all; a shorter resource can't hold
  // even its header.
  ASSERT_GE(bytes.size(), 28u);
  // The length 8 is given because the literal contains zero bytes: built from the pointer alone,
  // the view would stop after the four bytes of the magic number.
  EXPECT_EQ(bytes.substr(0, 8), std::string_view("\xDE\x12\x04\x95\0\0\0\0", 8));  // LE, rev 0
  // A language that isn't built in gives an empty view, not an error.
  EXPECT_TRUE(EmbeddedResource("locale/de/LC_MESSAGES/default.mo").empty());
}

TEST(Catalog, HeaderDeclaresUtf8AndFrench) {
  const auto& entries = Embedded().Entries();
  ASSERT_FALSE(entries.empty());
  // gettext keeps a catalog's metadata as the translation of its first entry, ahead of the real
  // texts.
  EXPECT_EQ(entries[0].first, "");
  // The "\n" is part of the search, so the charset has to end there and a longer value would not
  // pass.
  EXPECT_NE(entries[0].second.find("Content-Type: text/plain; charset=UTF-8\n"), std::string::npos);
  EXPECT_NE(entries[0].second.find("X-Poedit-Language: French\n"), std::string::npos);
}

// The window's twenty-six texts, and those telling why a file was kept,
// who holds it, and why no one could be named.
TEST(Catalog, HoldsExactlyItsEntriesInKeyByteOrder) {
  // The order counts, since the lists are compared element by element. Bytes decide it: capitals
  // come before small letters and "{" after both, so "C:\\" stands near the top, "c:\\" after
  // "access denied...", and the "{server}" text last.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"An error occurs !", "Une erreur est survenue !"},
      {"C:\\", "C:\\"},
      {"Cannot delete the file", "Impossible de supprimer le fichier "},
      {"Cannot delete the file ", "Impossible de supprimer le fichier "},
      {"Cannot open ", "Impossible d'ouvrir "},
      {"Date", "Date"},
      {"Deletable", "Supprimable"},
      {"Delete the file ", "Supprimer le fichier "},
      {"Delete the files found", "Supprimer les fichiers trouvés"},
      {"Delete this file", "Supprimer ce fichier"},
      {"Deleted", "Supprimé"},
      {"Dravell for Paradox !", "Dravell pour Paradox !"},
      {"File Name", "Nom du fichier"},
      {"MS Sans Serif", "MS Sans Serif"},
      {"Net File Path", "Chemin du fichier Net"},
      {"No", "Non"},
      {"Pdoxusrs.net, Pdoxusrs.lck , Paradox.lck", "Pdoxusrs.net, Pdoxusrs.lck , Paradox.lck"},
      {"Size", "Taille"},
      {"Start the search !", "Démarrer la recherche !"},
      {"Start the search / delete !", "Démarrer la recherche / suppression !"},
      {"The search / delete is finished !", "La recherche / suppression est terminée !"},
      {"The search is finished !", "La recherche est terminée !"},
      {"This program search and delete from the drive or a directory",
       "Ce programme cherche et supprime du disque ou du répertoire"},
      {"Times New Roman", "Times New Roman"},
      {"Windows did not name the programs that hold the files kept in time; it is not asked again in this run",
       "Windows n'a pas nommé à temps les programmes qui tiennent les fichiers gardés ; il n'est plus "
       "interrogé pendant cette recherche"},
      {"Windows refused to name the programs that hold the files kept; run as an administrator to have them "
       "named",
       "Windows a refusé de nommer les programmes qui tiennent les fichiers gardés ; lancez le programme en "
       "tant qu'administrateur pour les voir nommés"},
      {"Yes", "Oui"},
      {"access denied by the system or the file server",
       "accès refusé par le système ou le serveur de fichiers"},
      {"c:\\", "c:\\"},
      {"gone before it could be dealt with", "disparu avant d'avoir pu être traité"},
      {"in use by an unnamed process (pid {pid})", "utilisé par un processus sans nom (pid {pid})"},
      {"in use by an unnamed process (pid {pid}, user {user})",
       "utilisé par un processus sans nom (pid {pid}, utilisateur {user})"},
      {"in use by another process", "utilisé par un autre processus"},
      {"in use by {program} (pid {pid})", "utilisé par {program} (pid {pid})"},
      {"in use by {program} (pid {pid}, user {user})", "utilisé par {program} (pid {pid}, utilisateur {user})"},
      {"in use over SMB by {client_user}", "utilisé via SMB par {client_user}"},
      {"in use over SMB by {client_user} from {client_machine}",
       "utilisé via SMB par {client_user} depuis {client_machine}"},
      {"in use over SMB from {client_machine}", "utilisé via SMB depuis {client_machine}"},
      {"not a regular file", "pas un fichier ordinaire"},
      {"pdoxusrs.net;pdoxusrs.lck;paradox.lck", "pdoxusrs.net;pdoxusrs.lck;paradox.lck"},
      {"this account does not administer {server}, so the clients that hold its files can't be named",
       "ce compte n'administre pas {server} : les postes qui tiennent ses fichiers ne peuvent pas être nommés"},
      {"this user can't tell whether another process uses it",
       "cet utilisateur ne peut pas savoir si un autre processus l'utilise"},
      {"write-protected", "protégé en écriture"},
      {"{server} did not say in time which clients hold its files; it is not asked again in this run",
       "{server} n'a pas dit à temps quels postes tiennent ses fichiers ; il n'est plus interrogé pendant cette "
       "recherche"},
  };
  const auto& entries = Embedded().Entries();
  // One more than the table, for the header entry. The assertion also guarantees that begin() + 1
  // below is a valid position.
  ASSERT_EQ(entries.size(), expected.size() + 1);
  std::vector<std::pair<std::string, std::string>> stored(entries.begin() + 1, entries.end());
  EXPECT_EQ(stored, expected);
}

TEST(Catalog, LookupFallsBackToTheKey) {
  UseLanguage("fr");
  EXPECT_EQ(TranslateText("Yes"), "Oui");
  // The French text ends in a space although this key does not; the same wording is expected in
  // the rows of dravell-scan.
  EXPECT_EQ(TranslateText("Cannot delete the file"), "Impossible de supprimer le fichier ");
  EXPECT_EQ(TranslateText("Not in the catalog"), "Not in the catalog");
  // A language without a catalog makes UseLanguage return false and also drops the French one,
  // which is why "Yes" then comes back as its own key.
  EXPECT_FALSE(UseLanguage("xx"));
  EXPECT_EQ(TranslateText("Yes"), "Yes");  // no catalog active
  // The language belongs to the whole process, so French is put back for the tests that run after
  // this one.
  UseLanguage("fr");
}

TEST(Catalog, RejectsBytesThatAreNotACatalog) {
  EXPECT_THROW(MoCatalog(std::string_view("not a catalog at all")), std::runtime_error);
  // Forty bytes keep the 28-byte header whole but cut off the tables it points to, so this input
  // gets past the magic number and has to fail on its bounds.
  std::string truncated(EmbeddedResource("locale/fr/LC_MESSAGES/default.mo").substr(0, 40));
  // Braces are needed: MoCatalog(truncated) as a statement would declare a new variable named
  // `truncated` instead of parsing these bytes.
  EXPECT_THROW(MoCatalog{truncated}, std::runtime_error);
}

}  // namespace
}  // namespace dravell
