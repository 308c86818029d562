// The system's own texts, blanks included, kept as UTF-8.
#ifndef KOLVAXEN_MESSAGES_H_
#define KOLVAXEN_MESSAGES_H_

namespace kolvaxen::messages {

// "ö" takes two bytes in UTF-8, so the byte length of a text is not its width in columns. On
// POSIX, MessageText converts such texts for a terminal codeset other than UTF-8 or ASCII.
inline constexpr char kHelpWarning[] = "!!! Löscht Dateien auch aus Unterverzeichnissen !!!";
inline constexpr char kHelpOptions[] = "Optionen:  S=Silent   V=Verbose   W=Wait";
inline constexpr char kHelpExampleHeading[] = "Beispiel für Delphi-Directories:";

inline constexpr char kBannerBefore[] = "Aus ";
inline constexpr char kBannerAfter[] = " und allen Unterverzeichnissen";
inline constexpr char kAllFilesWith[] = "alle Dateien mit  ";
inline constexpr char kPatternGap[] = "  ";
inline constexpr char kQuestion[] = "löschen???  (J/N) ";
// No line end follows the prompt; its trailing blank keeps the cursor off the last word.
inline constexpr char kClosingPrompt[] = "RETURN-Taste ";

// The totals are joined from pieces, so the blanks at their edges matter: "Probelauf: " + "1" + "
// Datei, " + "10" + " Bytes" + " würden gelöscht." Zero takes the plural, as in "0 Dateien, 0
// Bytes".
inline constexpr char kDryRun[] = "Probelauf: ";
inline constexpr char kFile[] = " Datei, ";
inline constexpr char kFiles[] = " Dateien, ";
inline constexpr char kByte[] = " Byte";
inline constexpr char kBytes[] = " Bytes";
// Stays plural even for one file, because it follows the byte count.
inline constexpr char kWouldBeDeleted[] = " würden gelöscht.";
inline constexpr char kDeleted[] = " gelöscht.";
inline constexpr char kFileNotDeleted[] = " Datei nicht gelöscht.";
inline constexpr char kFilesNotDeleted[] = " Dateien nicht gelöscht.";
// Here the verb follows the file count directly, so it changes with the noun: "1 Datei würde", "3
// Dateien würden".
inline constexpr char kFileWouldNotBeDeleted[] = " Datei würde nicht gelöscht.";
inline constexpr char kFilesWouldNotBeDeleted[] = " Dateien würden nicht gelöscht.";
inline constexpr char kDirectoryNotSearched[] = " Verzeichnis nicht durchsucht.";
inline constexpr char kDirectoriesNotSearched[] = " Verzeichnisse nicht durchsucht.";
inline constexpr char kDirectoryWouldNotBeSearched[] = " Verzeichnis würde nicht durchsucht.";
inline constexpr char kDirectoriesWouldNotBeSearched[] = " Verzeichnisse würden nicht durchsucht.";
inline constexpr char kOptionFileGivenUp[] = " Optionsdatei nicht ausgewertet.";
inline constexpr char kOptionFilesGivenUp[] = " Optionsdateien nicht ausgewertet.";
inline constexpr char kOptionFileWouldBeGivenUp[] = " Optionsdatei würde nicht ausgewertet.";
inline constexpr char kOptionFilesWouldBeGivenUp[] = " Optionsdateien würden nicht ausgewertet.";
// Why an option file was given up.
inline constexpr char kOptionFileTooLarge[] = "zu umfangreich";
inline constexpr char kOptionFileOutOfMemory[] = "zu wenig Arbeitsspeicher";
// Each failed entry gets its own line below its total: indent, path, kFailureReason, then the
// reason.
inline constexpr char kFailureIndent[] = "  ";
inline constexpr char kFailureReason[] = ": ";

inline constexpr char kPatternWithPath[] = "Wildcard mit Pfadangabe nicht erlaubt: ";
inline constexpr char kTargetMissing[] = "Zielpfad nicht gefunden: ";
inline constexpr char kTargetNoDirectory[] = "Zielpfad ist kein Verzeichnis: ";
// Unlike the two refusals above, this one also gives the system's reason after the path.
inline constexpr char kTargetUnsearchable[] = "Zielpfad nicht lesbar: ";
// Written once, ahead of the totals, with the target and the system's error after it; the run then
// ends with kExitTargetLost.
inline constexpr char kTargetLost[] = "Zielpfad nicht mehr erreichbar: ";
// The progress line: "Muster 2/4 *.DCU: 1.234 Verzeichnisse, 567 Dateien gelöscht".
inline constexpr char kProgressPattern[] = "Muster ";
inline constexpr char kProgressDirectory[] = " Verzeichnis, ";
inline constexpr char kProgressDirectories[] = " Verzeichnisse, ";
// Noun and verb are one piece here, since no byte count comes between them as it does in the
// totals.
inline constexpr char kProgressFileGone[] = " Datei gelöscht";
inline constexpr char kProgressFilesGone[] = " Dateien gelöscht";
inline constexpr char kProgressFileWouldGo[] = " Datei würde gelöscht";
inline constexpr char kProgressFilesWouldGo[] = " Dateien würden gelöscht";

inline constexpr char kOutputFailed[] = "Fehler beim Schreiben der Ausgabe: ";
inline constexpr char kInputFailed[] = "Fehler beim Lesen der Eingabe: ";
// Ends the whole run, whereas kOptionFileOutOfMemory gives up a single option file.
inline constexpr char kOutOfMemory[] = "Abbruch: zu wenig Arbeitsspeicher";

}  // namespace kolvaxen::messages

#endif  // KOLVAXEN_MESSAGES_H_
