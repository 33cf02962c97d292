// A `java` command of our own, for a JVM that must run inside a program built with a sanitizer: the sanitizer's runtime
// is then in the program from its start, as it must be. Preloading it into the JDK's launcher crashes.
//
// Usage: java_launcher LIBJVM [OPTION]... CLASS [ARGUMENT]...
// Starts the JVM of LIBJVM (the JDK's libjvm.so) with the options, as `java` takes them: -cp and -classpath with
// their value, and any other option that the JVM takes itself (-D..., -X...). Then runs CLASS's main with the
// arguments, and exits with the code that the class gives System.exit, or 1 for an exception that main lets out.
#include <dlfcn.h>
#include <jni.h>
#include <pthread.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// As the JDK's launcher does, the JVM runs on a thread of its own, not on the process's first thread, whose stack the
// JVM cannot guard. The sanitizer's frames make a thread's stack deeper.
constexpr size_t kJavaStack = size_t{8} << 20;
constexpr int kFailed = 1;

struct Command {
  std::vector<std::string> options;  // as the JVM takes them
  std::string mainClass;             // with slashes, as FindClass takes it
  std::vector<const char*> arguments;
};

// False for a command line without a class.
bool parse(int count, char** words, Command& command) {
  int index = 2;
  for (; index < count && words[index][0] == '-'; ++index) {
    const std::string option = words[index];
    if (option == "-cp" || option == "-classpath") {
      if (++index == count) return false;
      command.options.push_back(std::string("-Djava.class.path=") + words[index]);
    } else {
      command.options.push_back(option);
    }
  }
  if (index == count) return false;
  command.mainClass = words[index++];
  for (char& character : command.mainClass) character = character == '.' ? '/' : character;
  command.arguments.assign(words + index, words + count);
  return true;
}

// A Java exception that is pending, told on standard error; true if there was one.
bool thrown(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

// main's String[], or null with an exception pending.
jobjectArray argumentsOf(JNIEnv* env, const Command& command) {
  const jclass stringClass = env->FindClass("java/lang/String");
  if (!stringClass) return nullptr;
  const jobjectArray array = env->NewObjectArray(static_cast<jsize>(command.arguments.size()), stringClass, nullptr);
  for (jsize index = 0; array && index < static_cast<jsize>(command.arguments.size()); ++index) {
    const jstring argument = env->NewStringUTF(command.arguments[index]);
    if (!argument) return nullptr;
    env->SetObjectArrayElement(array, index, argument);
    env->DeleteLocalRef(argument);
  }
  return array;
}

struct Run {
  const Command* command;
  JNIEnv* env;
  int status;
};

void runMain(Run& run) {
  JNIEnv* env = run.env;
  const jclass mainClass = env->FindClass(run.command->mainClass.c_str());
  const jmethodID main = mainClass ? env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V") : nullptr;
  const jobjectArray arguments = main ? argumentsOf(env, *run.command) : nullptr;
  if (arguments) env->CallStaticVoidMethod(mainClass, main, arguments);
  run.status = thrown(env) || !arguments ? kFailed : 0;
}

using CreateJavaVm = jint (*)(JavaVM** vm, void** env, void* arguments);

// Creates the JVM on this thread, runs main and waits for the JVM's other threads that are not daemons, as `java`
// does. A main that calls System.exit ends the process there.
void* startJvm(void* argument) {
  Run& run = *static_cast<Run*>(argument);
  const auto create = reinterpret_cast<CreateJavaVm>(dlsym(RTLD_DEFAULT, "JNI_CreateJavaVM"));
  std::vector<JavaVMOption> options;
  for (const std::string& option : run.command->options)
    options.push_back({const_cast<char*>(option.c_str()), nullptr});
  JavaVMInitArgs initArgs = {JNI_VERSION_10, static_cast<jint>(options.size()), options.data(), JNI_FALSE};
  JavaVM* vm = nullptr;
  if (!create || create(&vm, reinterpret_cast<void**>(&run.env), &initArgs) != JNI_OK) {
    std::fprintf(stderr, "java_launcher: the JVM does not start\n");
    run.status = kFailed;
    return nullptr;
  }
  runMain(run);
  if (vm->DestroyJavaVM() != JNI_OK) run.status = kFailed;
  return nullptr;
}

}  // namespace

int main(int count, char** words) {
  Command command;
  if (count < 3 || !parse(count, words, command)) {
    std::fprintf(stderr, "Usage: %s LIBJVM [OPTION]... CLASS [ARGUMENT]...\n", words[0]);
    return 2;
  }
  if (!dlopen(words[1], RTLD_NOW | RTLD_GLOBAL)) {
    std::fprintf(stderr, "java_launcher: %s\n", dlerror());
    return kFailed;
  }
  Run run = {&command, nullptr, kFailed};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kJavaStack);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, startJvm, &run) == 0;
  pthread_attr_destroy(&attributes);
  if (!started || pthread_join(thread, nullptr) != 0) return kFailed;
  return run.status;
}
