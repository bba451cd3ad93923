#pragma once
// Runs a command with no window and no shell and returns what it wrote to standard output.
#include <QString>
#include <QStringList>

// Splits a command line into arguments: blanks separate, double quotes group blanks into
// one argument and are removed, three double quotes in a row give one literal quote.
QStringList splitCommandLine(const QString& commandLine);

// Runs splitCommandLine(commandLine): the first word is the program, looked up on PATH.
QString runHiddenCommand(const QString& commandLine);

// Runs arguments[0] (looked up on PATH) with the rest as its arguments, in the program's
// working folder, standard input empty and standard error left alone. Waits for it to end
// without a time limit, draining the pipe meanwhile, and returns its standard output decoded
// from the locale's code page. A program that cannot be started gives an empty text.
QString runHiddenProgram(const QStringList& arguments);
