#pragma once
// The variants of BindingLayerError, in their fixed order: variant name, Python class
// name, display format ("{}" marks the payload) and payload shape.
//   NONE     no payload
//   SOURCE   `source`: another component's error, printed by its display text
//   CHAIN    `source`: a context chain, printed as all its messages joined by ": "
//   PYTHON   `source`: a Python exception, printed as "{qualname}: {str}"
//   STACK    `source` as PYTHON, `stacktrace`: the formatted traceback
//   NAME     `name`: an attribute name
//   TIME     `timestamp`: a signed 64-bit integer
//   ERROR    `error`: another component's error, printed by its display text
#define KVQ_BINDING_ERRORS(X)                                                                                        \
  X(SetGlobalDefault, "SetGlobalDefaultError", "Error setting global default subscriber: {}", SOURCE)                \
  X(SimulatorBuilder, "SimulatorBuilderError", "Error when creating builder: {}", CHAIN)                             \
  X(SimulatorBuild, "SimulatorBuildError", "Error when building simulator: {}", CHAIN)                               \
  X(SimulatorRun, "SimulatorRunError", "Error when running simulator: {}", CHAIN)                                    \
  X(PyConversion, "PyConversionError", "Error Pythonize: {}", SOURCE)                                                \
  X(ProtocolFactory, "FactoryError", "Error factory: {}", PYTHON)                                                    \
  X(FactoryAttrNotCallable, "FactoryAttrNotCallableError", "Error creating factory impl: {} attr is not callable",   \
    NAME)                                                                                                            \
  X(Binding, "BindingError", "Error binding: {}", PYTHON)                                                            \
  X(StackBinding, "StackBindingError", "Error binding: {}\n{}", STACK)                                               \
  X(AttrNotCallable, "AttrNotCallableError", "Error binding impl: {} attr is not callable", NAME)                    \
  X(GuardDropped, "GuardDroppedError", "Guard has been dropped and so the value is no longer available", NONE)       \
  X(Simulator, "SimulatorError", "Error running simulator: {}", SOURCE)                                              \
  X(Parameters, "ParametersError", "Error using parameter: {}", CHAIN)                                               \
  X(Json, "JsonError", "Error json: {}", SOURCE)                                                                     \
  X(Yaml, "YamlError", "Error yaml: {}", SOURCE)                                                                     \
  X(MsgPackEncode, "MsgPackEncodeError", "Error encoding msgpack: {}", SOURCE)                                       \
  X(MsgPackDecode, "MsgPackDecodeError", "Error decoding msgpack: {}", SOURCE)                                       \
  X(DownCastPayload, "DownCastPayloadError",                                                                         \
    "Can't downcast payload: tx_request.payload come from another protocol ?", NONE)                                 \
  X(DownCastProtocol, "DownCastProtocolError", "Can't downcast protocol: protocol is not a python protocol ?", NONE) \
  X(MutexLockFailed, "MutexLockFailedError", "Mutex lock failed", NONE)                                              \
  X(MicroLanguage, "MicroLanguageError", "Error MicroLanguage: {}", CHAIN)                                           \
  X(Parse, "ParseError", "Parsing error: {}", SOURCE)                                                                \
  X(ParseAddr, "ParseAddrError", "Parsing error: {}", SOURCE)                                                        \
  X(RuleValidation, "RuleValidationError", "Validation error: {}", SOURCE)                                           \
  X(Validation, "ValidationError", "Validation error: {}", SOURCE)                                                   \
  X(InvalidTimeStamp, "InvalidTimeStampError", "Invalid timestamp: {}", TIME)                                        \
  X(Wallet, "PyWalletError", "wallet: {}", ERROR)                                                                    \
  X(ConversionU128, "DecimalConversionError", "conversion error: {}", ERROR)                                         \
  X(TessarulDataProvider, "TessarulDataProviderError", "TessarulDataProvider error: {}", CHAIN)
