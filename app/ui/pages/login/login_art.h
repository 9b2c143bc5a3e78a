#pragma once
// The pictures of the login window and the pop-up, registered on first use.
namespace loginui {
void initArt();
}
