#pragma once
// The pictures of the print pages live in a resource compiled into their
// library; every widget here that loads one calls initPrintArt() first.
namespace printpages {
void initPrintArt();
}
