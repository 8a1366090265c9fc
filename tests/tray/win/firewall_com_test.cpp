// The rule record to and from the firewall's COM rule object, through a rule object
// that keeps what it is given (Wine's own accepts every value and keeps none).
#include <gtest/gtest.h>

#include <string>

#include "tray/win/firewall_com.h"

namespace korvel {
namespace {

// Text properties hand out a fresh BSTR copy of the field on get and store the incoming string on
// put, with a null BSTR kept as an empty string, so a rule given no ports reads back as "".
#define KORVEL_TEXT_PROPERTY(Name, field)                          \
  HRESULT STDMETHODCALLTYPE get_##Name(BSTR* out) override {      \
    *out = SysAllocString(field.c_str());                          \
    return S_OK;                                                   \
  }                                                                \
  HRESULT STDMETHODCALLTYPE put_##Name(BSTR in) override {         \
    field = in ? in : L"";                                         \
    return S_OK;                                                   \
  }
// Number and enum properties store and return the value unchanged, so a test can compare the raw
// firewall numbers that fill_rule wrote.
#define KORVEL_VALUE_PROPERTY(Name, Type, field)                   \
  HRESULT STDMETHODCALLTYPE get_##Name(Type* out) override {       \
    *out = field;                                                  \
    return S_OK;                                                   \
  }                                                                \
  HRESULT STDMETHODCALLTYPE put_##Name(Type in) override {         \
    field = in;                                                    \
    return S_OK;                                                   \
  }
// Properties the rule record does not use refuse both ways with E_NOTIMPL, so any attempt by
// fill_rule or read_rule to touch them shows up as a failed HRESULT.
#define KORVEL_UNUSED_PROPERTY(Name, Type)                                               \
  HRESULT STDMETHODCALLTYPE get_##Name(Type*) override { return E_NOTIMPL; }            \
  HRESULT STDMETHODCALLTYPE put_##Name(Type) override { return E_NOTIMPL; }

// Its public fields are what fill_rule writes and what read_rule reads, so a test can inspect them
// after a fill or preset them before a read.
class KeptRule final : public INetFwRule {
 public:
  std::wstring name, description, program, local_ports, grouping;
  // The starting values lie outside the firewall's ranges (protocol 256, direction and action at
  // their _MAX ends), so a field that fill_rule never sets shows up as a mismatch instead of
  // passing on a default.
  LONG protocol = 256, profiles = 0;
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_MAX;
  NET_FW_ACTION action = NET_FW_ACTION_MAX;
  VARIANT_BOOL enabled = 7;  // neither true nor false until set

  // No other interface is offered, so the object answers only as INetFwRule.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so there is nothing to free and both counts are
  // constants.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  KORVEL_TEXT_PROPERTY(Name, name)
  KORVEL_TEXT_PROPERTY(Description, description)
  KORVEL_TEXT_PROPERTY(ApplicationName, program)
  KORVEL_UNUSED_PROPERTY(ServiceName, BSTR)
  KORVEL_VALUE_PROPERTY(Protocol, LONG, protocol)
  KORVEL_TEXT_PROPERTY(LocalPorts, local_ports)
  KORVEL_UNUSED_PROPERTY(RemotePorts, BSTR)
  KORVEL_UNUSED_PROPERTY(LocalAddresses, BSTR)
  KORVEL_UNUSED_PROPERTY(RemoteAddresses, BSTR)
  KORVEL_UNUSED_PROPERTY(IcmpTypesAndCodes, BSTR)
  KORVEL_VALUE_PROPERTY(Direction, NET_FW_RULE_DIRECTION, direction)
  KORVEL_UNUSED_PROPERTY(Interfaces, VARIANT)
  KORVEL_UNUSED_PROPERTY(InterfaceTypes, BSTR)
  KORVEL_VALUE_PROPERTY(Enabled, VARIANT_BOOL, enabled)
  KORVEL_TEXT_PROPERTY(Grouping, grouping)
  KORVEL_VALUE_PROPERTY(Profiles, LONG, profiles)
  KORVEL_UNUSED_PROPERTY(EdgeTraversal, VARIANT_BOOL)
  KORVEL_VALUE_PROPERTY(Action, NET_FW_ACTION, action)
};

constexpr char program[] = R"(C:\Users\Ann\AppData\Local\Programs\Korvel\korvel.exe)";

// fill_rule writes the record into the object, and read_rule must then turn the firewall's numbers
// back into an equal record, so both directions are checked.
TEST(FirewallCom, TheAllowRuleReachesTheRuleObjectWithTheFirewallsNumbers) {
  KeptRule kept;
  // ASSERT stops the test if fill_rule fails, because the kept fields would then mean nothing.
  ASSERT_EQ(fill_rule(&kept, wifi_allow_rule(program)), S_OK);
  EXPECT_EQ(kept.name, L"Korvel (Wi-Fi remotes)");
  EXPECT_EQ(kept.program, LR"(C:\Users\Ann\AppData\Local\Programs\Korvel\korvel.exe)");
  EXPECT_EQ(kept.protocol, 17);                       // NET_FW_IP_PROTOCOL_UDP
  EXPECT_EQ(kept.direction, 1);                       // NET_FW_RULE_DIR_IN
  EXPECT_EQ(kept.action, 1);                          // NET_FW_ACTION_ALLOW
  EXPECT_EQ(kept.profiles, 0x7FFFFFFF);               // NET_FW_PROFILE2_ALL
  EXPECT_EQ(kept.enabled, VARIANT_TRUE);
  EXPECT_EQ(kept.local_ports, L"") << "no port: any port";
  EXPECT_EQ(read_rule(&kept), wifi_allow_rule(program));
}

// This rule is preset the way Windows leaves one, not built by fill_rule: its program holds an
// environment variable and its ports are "*", and read_rule must carry both through.
TEST(FirewallCom, ARuleWindowsMadeReadsBackWithItsProgramExpanded) {
  // The variable exists only for this read and is removed right after it, before any expectation,
  // so a failure cannot leave it behind.
  SetEnvironmentVariableW(L"KORVEL_TEST_FOLDER", L"D:\\Tools");
  KeptRule kept;
  kept.name = L"korvel.exe";
  kept.program = L"%KORVEL_TEST_FOLDER%\\korvel.exe";
  kept.local_ports = L"*";
  kept.protocol = 17;
  kept.direction = NET_FW_RULE_DIR_IN;
  kept.action = NET_FW_ACTION_BLOCK;
  kept.profiles = 4;  // public
  kept.enabled = VARIANT_TRUE;
  const FirewallRule rule = read_rule(&kept);
  SetEnvironmentVariableW(L"KORVEL_TEST_FOLDER", nullptr);
  EXPECT_EQ(rule.program, R"(D:\Tools\korvel.exe)");
  EXPECT_EQ(rule.action, RuleAction::Block);
  EXPECT_EQ(rule.direction, RuleDirection::In);
  EXPECT_EQ(rule.profiles, kProfilePublic);
  EXPECT_EQ(rule.local_ports, "*");
  EXPECT_TRUE(rule.enabled);
  // The test expects the program match to ignore letter case: d:\tools\KORVEL.exe against the
  // expanded D:\Tools\korvel.exe.
  EXPECT_TRUE(blocks_wifi(rule, R"(d:\tools\KORVEL.exe)"));

  // The same object is read again as outbound and disabled, which checks that direction and
  // enabled come from the object on each read.
  kept.direction = NET_FW_RULE_DIR_OUT;
  kept.enabled = VARIANT_FALSE;
  const FirewallRule outbound = read_rule(&kept);
  EXPECT_EQ(outbound.direction, RuleDirection::Out);
  EXPECT_FALSE(outbound.enabled);
}

}  // namespace
}  // namespace korvel
