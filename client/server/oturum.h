#pragma once
// The end of the program's session: the quit calls this before the program
// ends, so the session token is no longer valid on the server.

class ServerConnection;

// Ends the session token `connection` carries (on a clone of it, with a short
// time-out; a server that cannot be reached lets the token run out by its
// idle time) and forgets it in this program. Never raises.
void OturumuKapat(ServerConnection &connection);
