#include "pop3/Pop3.h"

// Temporary: the conversation itself is still to be written.
TNMPOP3::TNMPOP3(TComponent* Owner) : TComponent(Owner) {}
TNMPOP3::~TNMPOP3() = default;

void TNMPOP3::Connect() { throw Exception("POP3 client not built yet"); }
std::string TNMPOP3::FetchUniqueId(int32_t) { throw Exception("POP3 client not built yet"); }
void TNMPOP3::FetchSummary(int32_t) { throw Exception("POP3 client not built yet"); }
void TNMPOP3::Disconnect() {}
